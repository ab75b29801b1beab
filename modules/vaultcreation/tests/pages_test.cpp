// The database page with its server list and login dialog, the regional
// settings with the language files, and the configuration pages, driven by
// control id.

#include "modules/vaultcreation/tests/hwworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmasterdb.h"
#include "platform/hresult_codes.h"
#include "shared/infra/langfile.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/pgserver.h"
#include "testsupport/widgetchecks.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

using namespace hwtest;
using namespace hostwarden;

namespace {

// Drives the wizard's database, regional and configuration pages by control id and checks the
// parsing, listing and language file code beneath them. A page test opens a ScriptedScope, which
// answers prompts from a queue and records them, then builds the wizard with makeWizard, jumps to
// a page with mvSetActivePage and runs that page's checks through mvOnNext. Outcomes are read from
// the active page index, the recorded messages and the logic behind mroLogic. Answers have to be
// queued before the step that asks for them, and configuration and language files are in place
// before the wizard is built.
class Pages : public HwWorld
{
};

// Keeps the combo's own order and any equal entries, so comparing the result also checks sorting
// and duplicates.
QStringList comboTexts(QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Gives an empty string when nothing was recorded, because last() may not be called on an empty
// list. Records accumulate, so a step that shows no message leaves the previous text here.
QString lastMessage(alertpane::Prompter &p) { return p.records().isEmpty() ? QString() : p.records().last().text; }

} // namespace

// --- database page ---

TEST(DatabaseServers, TypedEntriesAndTheirKeys)
{
    const struct
    {
        const char *typed;
        bool ok;
        const char *server;
    } rows[] = {
        {"", true, ""},
        {"dbhost:6543", true, "postgresql://dbhost:6543"},
        {"dbhost", true, "postgresql://dbhost:5432"},
        {"postgresql://db.example.com", true, "postgresql://db.example.com:5432"},
        {"POSTGRESQL://10.0.0.2:7000/", true, "postgresql://10.0.0.2:7000"},
        {"server\\instance", false, ""},
        {"host:99999", false, ""},
        {"two words", false, ""},
    };
    for (const auto &r : rows) {
        // Starting from a value no row expects shows that an accepted blank entry really writes an
        // empty string.
        QString server = QStringLiteral("unset");
        EXPECT_EQ(db::parseTyped(QString::fromUtf8(r.typed), server), r.ok) << r.typed;
        // For a refused entry the content of the output is left open, so the server column of
        // those rows is not compared.
        if (r.ok) {
            EXPECT_EQ(server, QString::fromUtf8(r.server)) << r.typed;
        }
    }
    // The display name of the embedded engine parses to the empty string, which is how the rest of
    // the code denotes that engine.
    QString embedded = QStringLiteral("unset");
    EXPECT_TRUE(db::parseTyped(db::embeddedName(), embedded));
    EXPECT_TRUE(embedded.isEmpty());
    // The key treats the loopback address and "localhost" as one host, but the port still counts:
    // 5500 and 5501 are two servers. The server list relies on this to avoid showing one server
    // twice.
    EXPECT_EQ(db::serverKey(QStringLiteral("postgresql://127.0.0.1:5500")),
              db::serverKey(QStringLiteral("postgresql://localhost:5500")));
    EXPECT_NE(db::serverKey(QStringLiteral("postgresql://localhost:5501")),
              db::serverKey(QStringLiteral("postgresql://localhost:5500")));
}

TEST_F(Pages, WithoutLocalServersOnlyTheEmbeddedEntryAndATypedServerIsTaken)
{
    // A socket's lock file alone and other files are no server.
    writeFile(sockets + QStringLiteral("/.s.PGSQL.5999.lock"), "x");
    writeFile(sockets + QStringLiteral("/other"), "x");
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    // Set before the page is activated, because the page derives its default database name from
    // it: "Typed Vault" loses its blank and gets the prefix, giving "Velmora_TypedVault".
    w->mroLogic().m_vaultName = QStringLiteral("Typed Vault");
    w->mvSetActivePage(pgDatabase);
    auto *combo = control<QComboBox>(*w, pgDatabase, idServerCombo);
    EXPECT_EQ(comboTexts(combo), QStringList(db::embeddedName()));
    // The default database name of a name that is no identifier.
    EXPECT_EQ(control<QLineEdit>(*w, pgDatabase, idDatabaseEdit)->text(), QStringLiteral("Velmora_TypedVault"));
    // Text typed into the edit field matches no list entry, so mbGetServer has to parse it rather
    // than use a selected item.
    combo->setEditText(QStringLiteral("dbhost:6543"));
    QString server;
    ASSERT_TRUE(page<CVStepDatabase>(*w, pgDatabase)->mbGetServer(server));
    EXPECT_EQ(server, QStringLiteral("postgresql://dbhost:6543"));
    // The variable still holds the dbhost address from the call before, so the empty result proves
    // that mbGetServer overwrites it for the embedded entry.
    combo->setCurrentIndex(0);
    ASSERT_TRUE(page<CVStepDatabase>(*w, pgDatabase)->mbGetServer(server));
    EXPECT_TRUE(server.isEmpty());
}

TEST_F(Pages, DatabaseNamesRefusedAtTheNameControl)
{
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgDatabase);
    auto *name = control<QLineEdit>(*w, pgDatabase, idDatabaseEdit);
    // The reserved name is read from SpMasterDb, so the test follows that constant. The row uses
    // it in upper case, and the message must repeat the name as it was typed.
    const QString master = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
    const struct
    {
        QString name;
        QString message;
    } rows[] = {
        {master.toUpper(), QStringLiteral("The name '") + master.toUpper() + QStringLiteral("' is not permitted")},
        {QStringLiteral("9lives"), QStringLiteral("The name you have entered for your database is not valid")},
        {QStringLiteral("has-both_marks"), QStringLiteral("Warning: You can either have an underscore or a hyphen")},
    };
    for (const auto &r : rows) {
        name->setText(r.name);
        // One answer per row, since one message is expected for each refused name. It must be
        // queued first because the message is answered while mvOnNext is still running.
        prompter->pushAnswer(IDOK);
        w->mvOnNext();
        EXPECT_EQ(w->miActiveIndex(), pgDatabase) << r.name.toStdString();
        EXPECT_TRUE(lastMessage(*prompter).startsWith(r.message)) << lastMessage(*prompter).toStdString();
        // The focus returns to the name control, so the user can correct the entry at once.
        EXPECT_EQ(w->focusWidget(), name) << r.name.toStdString();
    }
    // A good name on the embedded engine passes the server check.
    name->setText(QStringLiteral("GoodDb"));
    // No answer is queued here, as a valid name on the embedded engine should lead to the next
    // page without a prompt.
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgRegional);
    EXPECT_EQ(w->mroLogic().m_databaseName, QStringLiteral("GoodDb"));
    // The server selection was never touched, so the embedded entry applies and the server text
    // stays empty.
    EXPECT_TRUE(w->mroLogic().m_sqlServer.isEmpty());
    EXPECT_TRUE(w->mroLogic().m_direct);
}

TEST_F(Pages, LoginDialogRefusesABlankUserAndKeepsAWrongPassword)
{
    alertpane::ScriptedScope prompter;
    // The empty server is the embedded engine, where SetUp provisioned the creator login. That
    // makes the credentials below checkable without a database server.
    SQLDMOGatepane dialog {QString()};
    dialog.show();
    auto *user = findControlAs<QLineEdit>(&dialog, idLoginUser);
    auto *password = findControlAs<QLineEdit>(&dialog, idLoginPassword);
    // A name of blanks counts as no name. The password is already the right one, so the refusal
    // can come from the user name alone.
    user->setText(QStringLiteral("   "));
    password->setText(kCreatorPassword);
    prompter->pushAnswer(IDOK);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(lastMessage(*prompter), QStringLiteral("You must enter a username."));
    EXPECT_EQ(dialog.focusWidget(), user);

    // With an existing user the refusal now concerns the password. The message is compared up to
    // the blank line, because the detail after it comes from the failed login.
    user->setText(kCreator);
    password->setText(QStringLiteral("wrong"));
    prompter->pushAnswer(IDOK);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(lastMessage(*prompter).startsWith(QStringLiteral("The username or password is invalid.\n\n")));
    EXPECT_EQ(dialog.focusWidget(), password);

    // Correcting just the password is enough, as the refused attempt left the dialog open with the
    // user name in place.
    password->setText(kCreatorPassword);
    dialog.accept();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.moUser(), kCreator);
    // The user name is read before this call. Clearing must empty the password field, so the
    // password does not linger in the dialog after use.
    dialog.mvClear();
    EXPECT_TRUE(password->text().isEmpty());
}

TEST_F(Pages, ServerCheckAsksForALoginThroughTheLoginDialog)
{
    // The archive server's database login is unknown to the database server.
    ASSERT_EQ(daemon.state().setServerTexts(QStringLiteral("nobody"), QStringLiteral("none"), kDefaultAdminPassword),
              S_OK);
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgDatabase);
    control<QLineEdit>(*w, pgDatabase, idDatabaseEdit)->setText(QStringLiteral("AskedDb"));
    // Cancelled: the page stays.
    prompter->pushModalAnswer(QDialog::Rejected);
    // Next tries the archive server's own login first. That fails for "nobody", so the login
    // dialog opens and takes the queued rejection.
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgDatabase);
    // An assertion rather than an expectation, because the next line indexes the first record.
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].dialogName, QStringLiteral("SQLDMOGatepane"));
    // A login that may create databases becomes the vault's login, with
    // nothing more asked.
    prompter->clearRecords();
    // The callback stands in for the user's typing: it fills both fields of the dialog, so that it
    // is accepted with a login that exists.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dialog) {
        findControlAs<QLineEdit>(&dialog, idLoginUser)->setText(kCreator);
        findControlAs<QLineEdit>(&dialog, idLoginPassword)->setText(kCreatorPassword);
    });
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgRegional);
    // The records were cleared before this attempt, so a count of one means the dialog appeared
    // once and no further message followed.
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].dialogName, QStringLiteral("SQLDMOGatepane"));
    EXPECT_EQ(w->mroLogic().m_sqlLogin, kCreator);
    // The login now comes from the user and no longer from the archive server, and the logic has
    // to keep the two cases apart.
    EXPECT_FALSE(w->mroLogic().m_sqlLoginIsServers);
}

TEST_F(Pages, LocalPostgresServerIsFoundByItsSocketAndListedOnce)
{
    querion::test::PgServer pg;
    QString error;
    // A failed start skips the test only if no PostgreSQL program folder is found. With the
    // programs installed it is a real failure and must not pass as a skip.
    if (!pg.start(error)) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed: " << error.toStdString();
        FAIL() << error.toStdString();
    }
    const QString listed = QStringLiteral("postgresql://localhost:%1").arg(pg.port());
    // The second folder is the empty one made in SetUp. It adds nothing, so the running server is
    // listed exactly once, under "localhost" and its port.
    EXPECT_EQ(db::localServers({pg.socketFolder(), sockets}), QStringList(listed));
    // Remembered under its loopback address and found again: one entry.
    db::rememberServer(QStringLiteral("postgresql://127.0.0.1:%1").arg(pg.port()));
    // Remembered after the loopback entry, so it moves to the front of the remembered list.
    db::rememberServer(QStringLiteral("postgresql://elsewhere:5432"));
    EXPECT_EQ(db::rememberedServers().first(), QStringLiteral("postgresql://elsewhere:5432"));
    // Replaces the empty socket folder from SetUp and must happen before the page fills its list.
    // TearDown resets the folders.
    db::setSocketFolders({pg.socketFolder()});
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgDatabase);
    EXPECT_EQ(comboTexts(control<QComboBox>(*w, pgDatabase, idServerCombo)),
              QStringList({db::embeddedName(), listed, QStringLiteral("postgresql://elsewhere:5432")}));
}

TEST(DatabaseServers, RememberedListKeepsTheTenMostRecent)
{
    // This test runs without the fixture, so it needs its own registry hives; entries remembered
    // elsewhere would change the count.
    hs::test::FreshHivesScope hives;
    // Twelve entries against a limit of ten: h0 and h1 fall out, leaving h11 down to h2.
    for (int i = 0; i < 12; ++i)
        db::rememberServer(QStringLiteral("postgresql://h%1:5432").arg(i));
    // h5 is already in the list, so it moves to the front instead of being added again. The list
    // becomes h5, h11, h10 and so on, still with ten entries.
    db::rememberServer(QStringLiteral("postgresql://h5:5432"));
    const QStringList list = db::rememberedServers();
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), QStringLiteral("postgresql://h5:5432"));
    EXPECT_EQ(list.count(QStringLiteral("postgresql://h5:5432")), 1);
    EXPECT_EQ(list[1], QStringLiteral("postgresql://h11:5432"));
}

// --- regional settings ---

namespace {

// Writes the smallest readable language file: one section holding text number 0. The section mark
// is the single byte 0xA7, not its two-byte UTF-8 form. An empty name gives a file whose language
// name is empty.
void writeLan(const QString &path, const char *name)
{
    writeFile(path, QByteArray("\xa7[LangName]\r\n0 [") + name + "]\r\n");
}

} // namespace

TEST(LanguageFile, ReadsTheLanguageName)
{
    const QString folder = hs::test::freshDir();
    writeLan(folder + QStringLiteral("/Settings_de.lan"), "Deutsch");
    writeFile(folder + QStringLiteral("/Settings_bad.lan"), "0[no section]");
    LanguageFileReader reader;
    QString text;
    // Reading before a file has been opened is a failure, not a missing text.
    EXPECT_EQ(reader.mhGetString(0, QStringLiteral("LangName"), text), E_FAIL);
    EXPECT_EQ(reader.mhOpen(folder + QStringLiteral("/Settings_de.lan")), S_OK);
    EXPECT_EQ(reader.mhGetString(0, QStringLiteral("LangName"), text), S_OK);
    EXPECT_EQ(text, QStringLiteral("Deutsch"));
    // The section exists but has no text number 1. S_FALSE tells this apart from E_FAIL, which
    // means that no usable file is loaded.
    EXPECT_EQ(reader.mhGetString(1, QStringLiteral("LangName"), text), S_FALSE);
    // Opening a file without a section heading fails and also discards the earlier file: the read
    // that follows must not still return "Deutsch".
    EXPECT_EQ(reader.mhOpen(folder + QStringLiteral("/Settings_bad.lan")), E_FAIL);
    EXPECT_EQ(reader.mhGetString(0, QStringLiteral("LangName"), text), E_FAIL);
    EXPECT_EQ(reader.mhOpen(folder + QStringLiteral("/none.lan")), E_FAIL);
    // The installation's own file.
    EXPECT_EQ(reader.mhOpen(QStringLiteral(HS_BIN_DIR "/LanFiles/Settings_gb.lan")), S_OK);
    EXPECT_EQ(reader.mhGetString(0, QStringLiteral("LangName"), text), S_OK);
    EXPECT_EQ(text, QStringLiteral("English"));
}

TEST(LanguageFile, LanguagesOfAFolder)
{
    // The code is the part after the last underscore, so "Settings_a_b.lan" gives "b". The file
    // with the empty name and the folder that looks like a language file are both left out. The
    // result is sorted by language name, not by code, and the entry for zhs gets an addition to
    // its name.
    const QString folder = hs::test::freshDir();
    writeLan(folder + QStringLiteral("/Settings_gb.lan"), "English");
    writeLan(folder + QStringLiteral("/Settings_zhs.lan"), "Chinese");
    writeLan(folder + QStringLiteral("/Settings_a_b.lan"), "Babel");
    writeLan(folder + QStringLiteral("/Settings_empty.lan"), "");
    // writeFile creates missing parent folders, which turns "Settings_x.lan" into a directory.
    writeFile(folder + QStringLiteral("/Settings_x.lan/inside"), "a folder matching the pattern");
    const QList<CVStepDateformat::Lang> langs = CVStepDateformat::soReadLanguages(folder);
    QStringList seen;
    for (const auto &l : langs)
        seen << l.code + QLatin1Char('=') + l.name;
    EXPECT_EQ(seen,
              QStringList({QStringLiteral("b=Babel"), QStringLiteral("zhs=Chinese (Simplified Chinese)"),
                           QStringLiteral("gb=English")}));
}

TEST_F(Pages, RegionalPagePreselectsTheLaterEqualNameAndKeepsTheDateStyle)
{
    const QString folder = hs::test::freshDir(QStringLiteral("lan"));
    writeLan(folder + QStringLiteral("/Settings_gb.lan"), "English");
    writeLan(folder + QStringLiteral("/Settings_us.lan"), "English");
    writeLan(folder + QStringLiteral("/Settings_de.lan"), "Deutsch");
    // Replaces just the language folder; the second folder stays as SetUp set it.
    CVStepDateformat::svSetFolders(folder, QStringLiteral(HS_DATA_DIR));
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgRegional);
    auto *languages = control<QComboBox>(*w, pgRegional, idLanguageCombo);
    auto *dates = control<QComboBox>(*w, pgRegional, idDateCombo);
    EXPECT_EQ(comboTexts(languages),
              QStringList({QStringLiteral("Deutsch"), QStringLiteral("English"), QStringLiteral("English")}));
    // SetUp names "English" as the interface language and two files carry that name. The later
    // entry of the list wins, so "us" is selected rather than "gb".
    EXPECT_EQ(languages->currentData().toString(), QStringLiteral("us"));
    // Only gb has a flag in the installation folder.
    EXPECT_TRUE(languages->itemIcon(1).isNull() != languages->itemIcon(2).isNull());
    EXPECT_EQ(dates->currentData().toInt(), 120);
    EXPECT_EQ(dates->currentText(), QStringLiteral("1999-12-31"));
    // Looked up by its data value, so the test does not depend on the position of the format in
    // the list.
    dates->setCurrentIndex(dates->findData(103));
    languages->setCurrentIndex(0);
    // Next copies both selections into the logic, where the language arrives as its code "de" and
    // not as its display name.
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgAdmin);
    EXPECT_EQ(w->mroLogic().m_dateFormat, 103);
    EXPECT_EQ(w->mroLogic().m_setup.secondText, QStringLiteral("de"));
    // Going back must show the user's choices again. If the page repeated its preselection, this
    // would be 120 and "us".
    w->mvOnBack();
    EXPECT_EQ(dates->currentData().toInt(), 103);
    EXPECT_EQ(languages->currentData().toString(), QStringLiteral("de"));
}

TEST_F(Pages, RegionalPageWithoutLanguageFilesOffersTheUiLanguage)
{
    // An existing but empty folder, so no language can be read from it.
    CVStepDateformat::svSetFolders(hs::test::freshDir(QStringLiteral("nolan")), QStringLiteral(HS_DATA_DIR));
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    // Taken before the page is activated, because Next writes the selected language to the same
    // member. An empty value would make the later comparisons meaningless, hence the assertion.
    const QString ui = w->mroLogic().m_setup.secondText;
    ASSERT_FALSE(ui.isEmpty());
    w->mvSetActivePage(pgRegional);
    EXPECT_EQ(comboTexts(control<QComboBox>(*w, pgRegional, idLanguageCombo)), QStringList(ui));
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgAdmin);
    EXPECT_EQ(w->mroLogic().m_setup.secondText, ui);
}

// --- configuration pages ---

TEST_F(Pages, ConfigurationChoiceAndExportFileChecks)
{
    // Two sections claim to be the default. The first in the file wins, so "Beta" is selected
    // although "Alpha" comes first in the sorted list.
    writeFile(configs,
              "[Config1]\nName=Beta\nDefault=yes\n[Config2]\nName=Alpha\nDefault=yes\n[Config3]\nName=Gamma\n");
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgConfigure);
    auto *combo = control<QComboBox>(*w, pgConfigure, idConfigCombo);
    EXPECT_EQ(comboTexts(combo),
              QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Beta"));
    EXPECT_TRUE(control<QRadioButton>(*w, pgConfigure, idUseStandard)->isChecked());
    EXPECT_FALSE(control<QLineEdit>(*w, pgConfigure, idExportPath)->isEnabled());

    // The path field is disabled in standard mode, so this switch has to come before any path is
    // entered.
    control<QRadioButton>(*w, pgConfigure, idUseExportFile)->click();
    auto *path = control<QLineEdit>(*w, pgConfigure, idExportPath);
    const QString folder = hs::test::freshDir(QStringLiteral("vxp"));
    // Both files exist, so they differ just in their extension: the upper-case one is accepted
    // later, the one without an extension is refused.
    writeFile(folder + QStringLiteral("/setup.VXP"), "x");
    writeFile(folder + QStringLiteral("/setup"), "x");
    // Covers a blank path, a missing file, a folder, which counts as a file that does not exist,
    // and an existing file with the wrong extension.
    const struct
    {
        QString path;
        QString message;
    } rows[] = {
        {QStringLiteral("  "), QStringLiteral("Please enter a path to a .vxp-file.")},
        {folder + QStringLiteral("/none.vxp"), QStringLiteral("The file '%1/none.vxp' does not exist.").arg(folder)},
        {folder, QStringLiteral("The file '%1' does not exist.").arg(folder)},
        {folder + QStringLiteral("/setup"),
         QStringLiteral("The file '%1/setup' is not a valid administrative export file.").arg(folder)},
    };
    for (const auto &r : rows) {
        path->setText(r.path);
        prompter->pushAnswer(IDOK);
        w->mvOnNext();
        EXPECT_EQ(w->miActiveIndex(), pgConfigure);
        EXPECT_EQ(lastMessage(*prompter), r.message);
        EXPECT_EQ(w->focusWidget(), path);
    }
    // Browse puts the chosen file into the path.
    prompter->pushFileAnswer({QStringLiteral(" ") + folder + QStringLiteral("/setup.VXP")});
    findControlAs<QPushButton>(w->mpoGetWizardPage(pgConfigure), idBrowse)->click();
    EXPECT_EQ(prompter->records().last().kind, alertpane::PromptRecord::Kind::OpenFile);
    EXPECT_EQ(path->text(), QStringLiteral(" ") + folder + QStringLiteral("/setup.VXP"));
    w->mvOnNext();
    // Export-file mode goes straight to the summary with the file as the
    // only setup file.
    EXPECT_EQ(w->miActiveIndex(), pgFinish);
    EXPECT_EQ(w->mroLogic().m_useStandardConfig, 0);
    EXPECT_EQ(w->mroLogic().m_setup.files, QStringList(folder + QStringLiteral("/setup.VXP")));
    // Back has to skip the details page as well, since Next did not pass through it in export-file
    // mode.
    w->mvOnBack();
    EXPECT_EQ(w->miActiveIndex(), pgConfigure);
}

TEST_F(Pages, TheInstalledConfigurationIsOffered)
{
    // The installation folder is the program's: the build placed the file.
    CVStepConfigureVault::svSetConfigurationsPath(QString());
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgConfigure);
    auto *combo = control<QComboBox>(*w, pgConfigure, idConfigCombo);
    EXPECT_EQ(comboTexts(combo), QStringList({QStringLiteral("Empty vault"), QStringLiteral("Standard vault")}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Empty vault"));
    // The selected configuration offers nothing to choose from, so Next leaves out the details
    // page and no setup files are collected.
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgFinish);
    EXPECT_EQ(w->mroLogic().m_useStandardConfig, 1);
    EXPECT_TRUE(w->mroLogic().m_setup.files.isEmpty());
}

TEST_F(Pages, WithoutConfigurationsOnlyAnExportFile)
{
    // A file holding nothing but a comment gives no configurations, so the standard choice is
    // disabled and the export file is preselected.
    writeFile(configs, "; nothing\n");
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgConfigure);
    EXPECT_FALSE(control<QRadioButton>(*w, pgConfigure, idUseStandard)->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(*w, pgConfigure, idUseExportFile)->isChecked());
    // The path is still blank, so Next is refused with the same message as in export-file mode
    // chosen by hand.
    prompter->pushAnswer(IDOK);
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgConfigure);
    EXPECT_EQ(lastMessage(*prompter), QStringLiteral("Please enter a path to a .vxp-file."));
}

// Brings the wizard to the details page with a configuration whose options cover the cases the
// tests need: one checked by default, one with a setup file that does not exist, and a second
// section to move into.
class Details : public Pages
{
protected:
    // Two sections: "Able" with three options, "Baker" with one.
    CreateVaultWizard *detailsWizard(alertpane::Prompter &prompter)
    {
        writeFile(configs,
                  "[Config1]\nName=Full\nDefault=yes\nSections=SecA,SecB\n"
                  "[SecA]\nName=Able\nIcon=0\nOptions=O1,O2,O3\n"
                  "[SecB]\nName=Baker\nOptions=O4\n"
                  "[O1]\nName=One\nDescription=First option\nDefault=yes\n"
                  "[O2]\nName=Two\nDescription=Second option\nFile1=missing-two.vxp\n"
                  "[O3]\nName=Three\n"
                  "[O4]\nName=Four\n");
        CreateVaultWizard *w = makeWizard(prompter);
        if (!w)
            return nullptr;
        w->mvSetActivePage(pgConfigure);
        // The configuration has sections, so Next leads to the details page. The active page is
        // not checked here.
        w->mvOnNext();
        return w;
    }
};

TEST_F(Details, RowsChecksAndDescriptions)
{
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = detailsWizard(*prompter);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->miActiveIndex(), pgDetails);
    VListCtrl *list = page<CVStepConfigureVaultDetails>(*w, pgDetails)->mpoList();
    // Two heading rows per section, then its options.
    ASSERT_EQ(list->itemCount(), 8);
    QStringList texts;
    for (int i = 0; i < list->itemCount(); ++i) {
        QString t;
        list->shownRow(i)->mvGetText(0, t, 1024);
        texts << t;
    }
    // Options are sorted by name within their section, so "Three" comes before "Two" although the
    // file lists O2 first. The row numbers used below follow from this: 2 is "One", 3 is "Three",
    // 4 is "Two" and 7 is "Four".
    EXPECT_EQ(
        texts,
        QStringList({QStringLiteral("Able"), QStringLiteral("Able"), QStringLiteral("One"), QStringLiteral("Three"),
                     QStringLiteral("Two"), QStringLiteral("Baker"), QStringLiteral("Baker"), QStringLiteral("Four")}));
    EXPECT_EQ(findControlAs<QLabel>(w->mpoGetWizardPage(pgDetails), idOptionsLabel)->text(),
              QStringLiteral("Options for the selected configuration (Full):"));
    EXPECT_EQ(list->shownRow(2)->miGetCheck(0), 1);
    EXPECT_EQ(list->shownRow(4)->miGetCheck(0), 0);

    // Clicking the check icon of "Three" toggles it; the change stays after
    // Back and Next.
    list->resize(400, 300);
    const QRect icon = list->cellIconRect(3, 0);
    // Sent to the viewport, because a Qt item view receives its mouse events there and not on the
    // outer widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, icon.center());
    EXPECT_EQ(list->shownRow(3)->miGetCheck(0), 1);
    w->mvOnBack();
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgDetails);
    // The same list object is read after leaving and returning, so filling the page again must not
    // reset the user's checks to the defaults.
    EXPECT_EQ(list->shownRow(3)->miGetCheck(0), 1);

    // One selected option shows its description; two show none.
    list->clearSelection();
    list->selectItem(4, false);
    EXPECT_EQ(findControlAs<QLabel>(w->mpoGetWizardPage(pgDetails), idDetailsText)->text(),
              QStringLiteral("Second option"));
    // The second argument adds the row to the selection instead of replacing it, so two options
    // are now selected.
    list->selectItem(2, true);
    EXPECT_TRUE(page<CVStepConfigureVaultDetails>(*w, pgDetails)->moDescription().isEmpty());

    // The missing file of "Two" is asked about; No keeps the page with the
    // files that were found.
    list->shownRow(4)->mvSetCheck(0, 1);
    prompter->pushAnswer(IDNO);
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgDetails);
    EXPECT_EQ(
        lastMessage(*prompter),
        QStringLiteral("The following setup files are missing. Do you want to continue anyway?\n\nmissing-two.vxp"));
    // The same question comes again on the second attempt, and Yes continues to the summary
    // despite the missing file.
    prompter->pushAnswer(IDYES);
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgFinish);
}

TEST_F(Details, HeadingsPassTheFocusOn)
{
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = detailsWizard(*prompter);
    ASSERT_TRUE(w);
    VListCtrl *list = page<CVStepConfigureVaultDetails>(*w, pgDetails)->mpoList();
    // Low enough that the eight rows do not fit, otherwise there would be nothing to scroll and
    // the last check would prove nothing.
    list->resize(400, 60);
    list->setFocus();
    auto current = [&] { return list->currentIndex().row(); };
    // Down from the last option of "Able" lands on the heading of "Baker".
    list->setCurrentIndex(list->model()->index(4, 0));
    // The row below is 5, the upper half of the heading. The focus passes on to 6, the half next
    // to the options, so another Down reaches row 7.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(current(), 6);
    // Up from the first option of "Baker" lands on the upper half of its heading.
    list->setCurrentIndex(list->model()->index(7, 0));
    // Moving up works the other way round: row 6 is passed over and the focus stops at 5.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(current(), 5);
    // Up from the first option of "Able": its heading, with the list at the top.
    list->setCurrentIndex(list->model()->index(2, 0));
    // Scrolled to the end first, so that a scroll position of 0 afterwards is the effect of the
    // key and not the initial state.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

// --- screenshots ---

TEST_F(Details, ScreenshotsOfThePagesAndTheLoginDialog)
{
    const QString folder = QStringLiteral(HS_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    alertpane::ScriptedScope prompter;
    // Replaces the default configuration before the wizard is built. No option names a setup file,
    // so the walk is not interrupted by a question about missing files.
    writeFile(configs,
              "[Config1]\nName=Full\nDefault=yes\nDescription=A vault with the standard cards and lists\n"
              "Sections=SecA,SecB\n"
              "[SecA]\nName=Cards\nOptions=O1,O2\n[SecB]\nName=Lists\nOptions=O3\n"
              "[O1]\nName=Standard cards\nDescription=The cards of a mechanical design office\nDefault=yes\n"
              "[O2]\nName=Electrical cards\n[O3]\nName=Material lists\n");
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    // The same size is checked in the helper below after each picture, so both places must change
    // together.
    w->resize(760, 520);
    int shot = 0;
    // Pending events are processed first so that the picture shows the finished layout. The
    // counter is raised before use and padded to two digits, so the first file is
    // "createvault-01-welcome.png" and the files sort in page order.
    auto save = [&](const char *name) {
        QApplication::processEvents();
        const QString path = folder
            + QStringLiteral("/createvault-%1-%2.png")
                  .arg(++shot, 2, 10, QLatin1Char('0'))
                  .arg(QString::fromLatin1(name));
        EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
        // The wizard keeps the size it was given from page to page, and no
        // page shows a placeholder where its text is missing.
        EXPECT_EQ(w->size(), QSize(760, 520)) << name;
        for (const QString &text : hs::test::shownTexts(w))
            EXPECT_FALSE(hs::test::isPlaceholder(text)) << "placeholder '" << text.toStdString() << "' on " << name;
    };
    // From here the wizard is walked with Next instead of jumping to pages, since a real vault is
    // created at the end and needs the data of the pages passed.
    save("welcome");
    w->mvOnNext();
    control<QLineEdit>(*w, pgName, idNameEdit)->setText(QStringLiteral("Shots"));
    control<QLineEdit>(*w, pgName, idDescriptionEdit)->setText(QStringLiteral("Design office vault"));
    save("name");
    w->mvOnNext();
    // The page needs a folder selected in the tree; an assertion, because the remaining steps
    // depend on it.
    ASSERT_TRUE(selectFolder(control<QTreeWidget>(*w, pgRoot, idFolderTree), QStringLiteral("Archives")));
    save("folder");
    w->mvOnNext();
    save("database");
    w->mvOnNext();
    save("regional");
    w->mvOnNext();
    save("admin");
    w->mvOnNext();
    save("configuration");
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgDetails);
    page<CVStepConfigureVaultDetails>(*w, pgDetails)->mpoList()->selectItem(2, false);
    save("details");
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgFinish);
    save("summary");
    // Next on the summary carries out the creation. The result is read from the logic before the
    // last page is pictured.
    w->mvOnNext();
    EXPECT_EQ(w->mroLogic().mhGetLastResult(), S_OK);
    save("completed");

    // The dialog is shown and pictured but never accepted, so the server named here does not have
    // to exist.
    SQLDMOGatepane dialog(QStringLiteral("postgresql://dbhost:5432"));
    findControlAs<QLineEdit>(&dialog, idLoginUser)->setText(QStringLiteral("postgres"));
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/createvault-login.png")));
}
