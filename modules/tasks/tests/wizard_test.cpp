// The task property wizard with the sample task add-in, served by an
// in-process stand-in of the vault client object: the pages it builds, the
// add-in's refusal of OK, a refused page change, blank names, a vanished
// run-as user, and the task-properties object after the wizard is gone.

#include "modules/tasks/nodes.h"
#include "modules/tasks/pages.h"
#include "modules/tasks/taskexport.h"
#include "modules/tasks/wizard.h"

#include "controls/blob.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/vaultclient/addinkit.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/dialogfields.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/protect.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace treetest;
using namespace choreling;

namespace {

// Loads the sample add-in library on first use and hands back the same object afterwards. A failed
// load is tried again on the next call, since isLoaded() still answers false. The static keeps the
// library mapped until the process ends, so add-in objects held by a wizard keep their code.
hs::DynLib &sampleLibrary()
{
    static hs::DynLib lib;
    if (!lib.isLoaded())
        lib.load(QStringLiteral(HS_BUILD_DIR "/testaddins/libSampleTaskAddIn.so"));
    return lib;
}

// The class the library's factory is asked for in GetAddIn. Both served add-ins are made from it,
// whatever class id their vault records carry.
const GUID kSampleClass = GUID::literal("{3F1D6E2B-8C4A-4B7E-9D21-5A6B7C8D9E01}");

// What the vault client stand-in serves: the task add-ins by id.
struct Served
{
    // What the directory hands out. It outlives a single test, so a test has to fill it through
    // storeAddIns or clear it before it opens a wizard; otherwise the ids of an earlier test's
    // vault would still be offered.
    QList<VonkTaskAddInEntry> addIns;
    // The password the four-argument Login accepts. storeAddIns sets it to the admin password, so
    // a test that wants the login to fail must change it after that call.
    QString password;
    int logins = 0;
    // Counts the GetAddIn calls, including one that ends in E_FAIL. Nothing resets it between
    // tests, so a test takes a reading first and compares later values with that.
    int addInsMade = 0;
};
// Global because the class factory makes VaultClient objects without arguments; this is how a test
// reaches the objects that the wizard creates for itself.
Served g_served;

// The list of task add-ins as the wizard sees it, handed out by VaultClient::CreateUtility. It
// keeps nothing itself and reads g_served at the time of the call, so a change to the served list
// shows in the next wizard opened.
class Directory : public ComObject<IVonkTaskAddInDirectory>
{
public:
    HRESULT GetTaskAddIns(QList<VonkTaskAddInEntry> *entries) override
    {
        *entries = g_served.addIns;
        return S_OK;
    }
};

// The vault client registered under CLSID_VonkVault for the length of a test. The wizard logs in
// through it, asks CreateUtility for the directory to fill its add-in list, and calls GetAddIn for
// the add-in chosen there. All answers come from g_served or from the sample library.
class VaultClient : public ComObject<IVonkVault, IVonkPrivateLogin, IVonkVaultAddIns>
{
public:
    // Refuses the public login, so a wizard that used this form instead of the private one could
    // not get as far as its add-in list.
    HRESULT Login(const BStr &, const BStr &, const BStr &) override { return E_NOTIMPL; }
    // The private login: access string, user and password must all match, or the answer is
    // E_VONK_LOGIN_FAILED. The user is compared with case, so "admin" would fail. The last
    // argument is not looked at.
    HRESULT Login(const BStr &access, const BStr &user, const BStr &password, const BStr &) override
    {
        ++g_served.logins;
        return access.toString() == vonk::privateLoginAccessString() && user.toString() == QLatin1String("Admin")
                && password.toString() == g_served.password
            ? S_OK
            : E_VONK_LOGIN_FAILED;
    }
    // Makes a new add-in object for each call and ignores the id, which is why "Sample" and
    // "Second" behave alike. If the library did not load or lacks the factory symbol, create is
    // null and the wizard gets E_FAIL instead of a crash.
    HRESULT GetAddIn(std::int32_t, IUnknown **addIn) override
    {
        ++g_served.addInsMade;
        auto create = sampleLibrary().resolveAs<PFN_VonkCreateAddIn>(vonk::kFactorySymbol);
        return create ? create(kSampleClass, IUnknown::iid, reinterpret_cast<void **>(addIn)) : E_FAIL;
    }
    // Knows one kind of utility, the add-in directory, and answers E_INVALIDARG for others without
    // touching the out pointer. detach() passes the reference on to the caller, who has to release
    // it.
    HRESULT CreateUtility(std::int32_t kind, IUnknown **utility) override
    {
        if (kind != vonk::kUtilityTaskAddInDirectory)
            return E_INVALIDARG;
        ComPtr<IVonkTaskAddInDirectory> d = makeComObject<IVonkTaskAddInDirectory, Directory>();
        *utility = d.detach();
        return S_OK;
    }
};

class TaskWizard : public TreeWorld
{
protected:
    // The base world comes up first and the client class is registered last, so the class is in
    // place before a test body can open a wizard. The base's suite set-up is called here too,
    // ahead of its per-test set-up.
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        hs::com::registerClass(vonk::CLSID_VonkVault, hs::com::factoryOf<VaultClient>());
    }
    // Undoes SetUp in reverse: the client class goes before the world beneath it is torn down.
    void TearDown() override
    {
        hs::com::unregisterClass(vonk::CLSID_VonkVault);
        TreeWorld::TearDown();
    }

    // Stores the sample add-in twice (two ids, one library) and serves both.
    void storeAddIns(VaultInfo *vault)
    {
        // The records go through the vault's own data layer, so the ids served to the wizard are
        // the ids the vault knows. A failed ASSERT in this helper returns from the helper alone;
        // the calling test runs on with whatever was served up to then.
        auto *store = vault->mpoGetSpMgr(1)->mpoGetSp<SpAddIns>();
        g_served.addIns.clear();
        for (const char *name : {"Sample.VAF", "Second.VAF"}) {
            AddInData a;
            // A fresh class id for each record keeps the two add-ins apart in the vault, although
            // one class in one library serves both.
            a.moClassID = Guid::create();
            a.mvSetPackageName(QString::fromLatin1(name));
            ASSERT_EQ(store->mhAddAddIn(a, 2), S_OK);
            // mhAddAddIn has filled in mlID by now, so this line must follow it. The list shows
            // the package name without its last four characters: "Sample.VAF" becomes "Sample",
            // while the task itself stores the full package name.
            g_served.addIns.append({std::int32_t(a.mlID), QString::fromLatin1(name).chopped(4), 0, {}, {}});
        }
        g_served.password = kAdminPassword;
    }

    // Creates the wizard without running it modally, so a test can drive it step by step. The
    // dialog keeps working on the caller's TaskInfo, which OK writes to; declare the task before
    // the dialog so that it is destroyed after it.
    std::unique_ptr<TaskPropertyDlg> open(VaultInfo *vault, TaskInfo &task)
    {
        auto dlg = std::make_unique<TaskPropertyDlg>(vault, &task, nullptr);
        EXPECT_TRUE(dlg->Create(1009, nullptr));
        return dlg;
    }
    // Until an add-in is chosen, row 0 of this list is the "<Select add-in to use>" entry and row
    // 1 the first add-in. The first choice removes that entry and moves the add-ins up by one row.
    static QComboBox *addInList(TaskPropertyDlg &dlg)
    {
        return findControlAs<QComboBox>(dlg.mpoGetAddInPage(), idAddInList);
    }
};

} // namespace

TEST_F(TaskWizard, ANewTaskStartsWithTheAddInPageAndTheAddInBuildsTheRest)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    // Drops what the login recorded, so the later checks on records() count the wizard's own
    // prompts alone.
    prompter->clearRecords();
    TaskInfo task;
    auto dlg = open(vault, task);
    ASSERT_TRUE(dlg->mbStarted());
    EXPECT_EQ(findControlAs<QLineEdit>(dlg.get(), idNameEdit)->text(), QStringLiteral("New Task"));
    EXPECT_FALSE(task.moTaskGUID.isNull());
    EXPECT_EQ(dlg->moPageTitles(), QStringList {QStringLiteral("Add-in")});
    // Control 1 is the OK button. It stays disabled while no add-in is chosen, because the task
    // would have nothing to run.
    EXPECT_FALSE(findControl(dlg.get(), 1)->isEnabled());
    dlg->show();
    EXPECT_EQ(addInList(*dlg)->currentText(), QStringLiteral("<Select add-in to use>"));
    EXPECT_FALSE(findControl(dlg->mpoGetAddInPage(), idRetries)->isEnabled());

    // Row 1 is "Sample" here, as row 0 still holds the select entry. The change makes the wizard
    // create the add-in, which then adds its pages.
    addInList(*dlg)->setCurrentIndex(1);
    EXPECT_EQ(dlg->moPageTitles(),
              (QStringList {QStringLiteral("Add-in"), QStringLiteral("Execution Method"), QStringLiteral("Scheduling"),
                            QStringLiteral("Sample Settings"), QStringLiteral("Permissions"),
                            QStringLiteral("Success Notifications"), QStringLiteral("Error Notifications")}));
    // The mask 0x7C0 covers bits 6 to 10 and the expected value is bit 9 alone. A second bit left
    // on in that group, say 0x240 in place of 0x200, fails the check, while flags outside the mask
    // are ignored.
    EXPECT_EQ(task.mllFlags & 0x7C0, 0x200) << "the add-in's scheduling bit";
    EXPECT_TRUE(findControl(dlg.get(), 1)->isEnabled());
    EXPECT_EQ(addInList(*dlg)->findText(QStringLiteral("<Select add-in to use>")), -1);
    EXPECT_TRUE(findControl(dlg->mpoGetAddInPage(), idRetries)->isEnabled());

    // Choosing the same add-in again runs nothing; another one replaces the pages.
    const int made = g_served.addInsMade;
    // The handler is called directly because a combo box sends no change signal when it is set to
    // the row it already shows.
    dlg->mpoGetAddInPage()->mvOnAddInChanged();
    EXPECT_EQ(g_served.addInsMade, made);
    ASSERT_EQ(addInList(*dlg)->itemText(1), QStringLiteral("Second"));
    // Row 1 means "Second" now: the select entry went with the first choice, so "Sample" moved to
    // row 0. Selecting row 1 a second time is therefore a real change.
    addInList(*dlg)->setCurrentIndex(1);
    EXPECT_EQ(g_served.addInsMade, made + 1);
    ASSERT_EQ(dlg->moAddInPageList().size(), 1);
    // Still seven pages. The pages of the second add-in take the place of the first one's; if the
    // old page were kept, the count would be eight.
    EXPECT_EQ(dlg->moPageTitles().size(), 7);
    EXPECT_EQ(dlg->moGetAddInName(), QStringLiteral("Second.VAF"));
    EXPECT_TRUE(prompter->records().isEmpty());

    // Screenshot of the wizard on the add-in's page.
    dlg->mvStep(1); // Execution Method
    // Leaving Execution Method without a ticked computer asks a question, and the answer has to be
    // queued before the step that triggers it. The two steps that follow go from page 1 to
    // Scheduling (2) and on to Sample Settings (3).
    prompter->pushAnswer(IDYES); // no computer chosen: go on
    dlg->mvStep(1);
    dlg->mvStep(1);
    EXPECT_EQ(dlg->moPageTitles().value(dlg->miGetCurPage()), QStringLiteral("Sample Settings"));
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    // One picture serves both the saved screenshot and the pixel check below, so the file shows
    // exactly what was measured.
    const QImage shot = dlg->grab().toImage();
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/task-wizard.png")));

    // The band above the page list is plain blue: the icon library's band
    // picture covers it, no small picture sits in its corner.
    const int bandGrey = qGray(QColor(0x8F, 0xB5, 0xFB).rgb());
    // qGray weighs the band colour as (143 * 11 + 181 * 16 + 251 * 5) / 32 = 178, so a pixel
    // counts as dark below 170. The margin of 8 lets slight shading in the band pass, while a
    // picture with darker outlines in the 40 by 40 corner is caught.
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            dark += qGray(shot.pixel(x, y)) < bandGrey - 8 ? 1 : 0;
    EXPECT_EQ(dark, 0) << "dark pixels in the band's top left corner";
}

TEST_F(TaskWizard, OkChecksTheNameAndTheAddInAndStoresThePages)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    prompter->clearRecords();
    TaskInfo task;
    // A bit above the lower 32 that no page owns. It must still be there after OK, which shows
    // that the wizard changes its own bits in the 64-bit flags and neither rebuilds nor truncates
    // them.
    task.mllFlags = std::int64_t(1) << 40;
    auto dlg = open(vault, task);
    dlg->show();
    addInList(*dlg)->setCurrentIndex(1);

    // A name of blanks is refused.
    findControlAs<QLineEdit>(dlg.get(), idNameEdit)->setText(QStringLiteral("   "));
    // Queued ahead of accept(), which shows the message and takes this answer before it returns.
    prompter->pushAnswer(IDOK);
    dlg->accept();
    // A QDialog's result stays 0 until it is closed with another code, so 0 after accept() means
    // that the wizard refused to close.
    EXPECT_EQ(dlg->result(), 0);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().text, QStringLiteral("Please enter a name."));

    // The add-in refuses an empty format and names its page.
    findControlAs<QLineEdit>(dlg.get(), idNameEdit)->setText(QStringLiteral("  Convert  "));
    // The name is good now, so the save gets as far as the add-in, whose format field is still
    // empty. The wizard was on its first page; the refusal itself must bring up the add-in's page.
    dlg->accept();
    EXPECT_EQ(dlg->result(), 0);
    EXPECT_EQ(dlg->moPageTitles().value(dlg->miGetCurPage()), QStringLiteral("Sample Settings"));
    EXPECT_EQ(dlg->moHelpTopic(), QStringLiteral("TaskPropertyDlg"));

    // The add-in owns this page, so its field has no control id known here. The page hands out its
    // widget through GetWindow and the field is found by its object name.
    QWidget *pageWindow = nullptr;
    dlg->moAddInPageList().first().page->GetWindow(&pageWindow);
    pageWindow->findChild<QLineEdit *>(QStringLiteral("format"))->setText(QStringLiteral("PDF"));
    // Typed while no run-as user is chosen. The save must drop it, since a password without a user
    // would be a stored secret that nothing uses.
    findControlAs<QLineEdit>(dlg->mpoGetAddInPage(), idPassword)->setText(QStringLiteral("typed"));
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // The blanks around the typed name are trimmed before it is stored, the same rule that makes a
    // name of blanks count as empty.
    EXPECT_EQ(QString(task.moName), QStringLiteral("Convert"));
    // The task keeps the package name "Sample.VAF", not the shorter text "Sample" that the list
    // shows.
    EXPECT_EQ(QString(task.moAddInName), QStringLiteral("Sample.VAF"));
    EXPECT_TRUE(QString(task.moRunAsPassword).isEmpty()) << "no run-as user, no password";
    // The bit set before the wizard opened and the add-in's scheduling bit, with nothing else
    // added.
    EXPECT_EQ(task.mllFlags, (std::int64_t(1) << 40) | 0x200);
    ASSERT_EQ(task.moVars.GetCount(), 1);
    EXPECT_EQ(task.moVars.GetHead().moValue, Variant::fromString(QStringLiteral("PDF")));

    // The add-in may keep the properties object; once the wizard is gone it
    // answers E_UNEXPECTED.
    ComPtr<IVonkTaskProperties> kept(dlg->mpoGetTaskProperties());
    // `kept` holds a reference of its own, so the object outlives the dialog it reports on. It has
    // to notice that the dialog is gone and answer with an error instead of reaching into freed
    // memory.
    dlg.reset();
    std::int32_t id = 0;
    EXPECT_EQ(kept->GetTaskID(&id), E_UNEXPECTED);
}

TEST_F(TaskWizard, ARefusedPageChangeKeepsPageAndHelpTopic)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    prompter->clearRecords();
    TaskInfo task;
    auto dlg = open(vault, task);
    dlg->show();
    addInList(*dlg)->setCurrentIndex(1);
    dlg->mvStep(1);
    ASSERT_EQ(dlg->moHelpTopic(), QStringLiteral("TaskPropertyPageExecMethodDlg"));
    // No to the question about the missing computer vetoes the step. Page and help topic are both
    // checked afterwards, because a topic switched before the veto would leave the Scheduling help
    // on the Execution Method page.
    prompter->pushAnswer(IDNO);
    dlg->mvStep(1);
    EXPECT_EQ(dlg->moPageTitles().value(dlg->miGetCurPage()), QStringLiteral("Execution Method"));
    EXPECT_EQ(dlg->moHelpTopic(), QStringLiteral("TaskPropertyPageExecMethodDlg"));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().text,
              QStringLiteral("Are you sure you don't want to specify a server at this time?"));
}

// A stored run-as user selects the first enabled user whose name begins
// with it; one that begins none runs the task as the launching user.
TEST_F(TaskWizard, AStoredRunAsUserMustStillBeAnEnabledUser)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    prompter->clearRecords();
    struct Case
    {
        const char *stored;
        const char *shown;
    };
    // "admin" differs from the login in case alone, "Adm" is just its beginning, and "Nobody"
    // begins no user's name. The first two must resolve to the full login "Admin", the third to
    // the launching user.
    const Case cases[] = {{"admin", "Admin"}, {"Adm", "Admin"}, {"Nobody", "<Execute as logged in user>"}};
    for (const Case &c : cases) {
        TaskInfo task;
        task.mlTaskID = 5;
        task.moName = QStringLiteral("Stored");
        // Stored in lower case on purpose: the add-in is expected to be found as "Sample" all the
        // same, so package names are matched without regard to case.
        task.moAddInName = QStringLiteral("sample.vaf");
        task.moRunAsUser = QString::fromLatin1(c.stored);
        task.moRunAsPassword = QStringLiteral("pw");
        // The expected text that starts with "<" marks the case in which the stored user is no
        // longer found.
        const bool vanished = QString::fromLatin1(c.shown).startsWith(QLatin1Char('<'));
        // The wizard reports the vanished user with a message while it opens, so its answer must
        // be waiting before open() is called.
        if (vanished)
            prompter->pushAnswer(IDOK);
        auto dlg = open(vault, task);
        dlg->show();
        EXPECT_EQ(addInList(*dlg)->currentText(), QStringLiteral("Sample")) << c.stored;
        EXPECT_EQ(findControlAs<QComboBox>(dlg->mpoGetAddInPage(), idUserList)->currentText(),
                  QString::fromLatin1(c.shown))
            << c.stored;
        // The member behind the list is empty for the launching user; the text in angle brackets
        // is for display and must not end up as a user name.
        EXPECT_EQ(dlg->mpoGetAddInPage()->m_userName.isEmpty(), vanished) << c.stored;
        EXPECT_EQ(dlg->moPageTitles().size(), 7) << "the stored add-in builds its pages" << c.stored;
    }
    // An answer left over would mean that the message about "Nobody" was never shown.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

// A task whose add-in the vault lacks, and a new task in a vault without any
// task add-in: the add-in page says what is missing and how to add it, and
// the note goes once an add-in is chosen.
TEST_F(TaskWizard, AMissingAddInIsNamedWithHowToAddOne)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Gives null when the page has no note label, so callers assert the pointer before they ask
    // for its text.
    const auto note = [](TaskPropertyDlg &dlg) -> QLabel * {
        return findControlAs<QLabel>(dlg.mpoGetAddInPage(), idAddInNote);
    };

    // No add-in at all: nothing can be chosen, OK stays greyed, the page says why.
    g_served.addIns.clear();
    // storeAddIns is not called for this half of the test, so the password has to be set here;
    // without it the wizard would fail at the login and not reach the empty list.
    g_served.password = kAdminPassword;
    // The empty string stands for a new task without an add-in, the other for a stored task whose
    // add-in is gone. The two get different notes.
    for (const char *stored : {"", "Convert.VAF"}) {
        TaskInfo task;
        task.moAddInName = QString::fromLatin1(stored);
        // True when the string has a first character. Only the stored task gets an id and a name;
        // the new one keeps the defaults of TaskInfo.
        if (*stored) {
            task.mlTaskID = 7;
            task.moName = QStringLiteral("Convert to PDF");
        }
        auto dlg = open(vault, task);
        dlg->show();
        // The one row is the select entry itself, so there is nothing to choose.
        EXPECT_EQ(addInList(*dlg)->count(), 1) << stored;
        EXPECT_FALSE(findControl(dlg.get(), 1)->isEnabled()) << stored;
        ASSERT_TRUE(note(*dlg)) << stored;
        EXPECT_TRUE(note(*dlg)->isVisible()) << stored;
        const QString expected = *stored
            ? QStringLiteral("The add-in \"Convert.VAF\" that this task uses is not installed in this vault. To add "
                             "it, choose New Add-in... on the vault's Add-ins node, then open the task again.")
            : QStringLiteral("No add-in that runs tasks is installed in this vault. To add one, choose New "
                             "Add-in... on the vault's Add-ins node, then open the task again.");
        EXPECT_EQ(note(*dlg)->text(), expected) << stored;
    }

    // Other add-ins offered: the note names the missing one, and choosing
    // another add-in removes it.
    storeAddIns(vault);
    prompter->clearRecords();
    TaskInfo task;
    task.mlTaskID = 7;
    task.moName = QStringLiteral("Convert to PDF");
    task.moAddInName = QStringLiteral("Convert.VAF");
    auto dlg = open(vault, task);
    dlg->show();
    EXPECT_EQ(addInList(*dlg)->currentText(), QStringLiteral("<Select add-in to use>"));
    ASSERT_TRUE(note(*dlg));
    EXPECT_TRUE(note(*dlg)->isVisible());
    // The ending differs from the text above: with other add-ins on offer, the note also suggests
    // choosing one of them here instead of opening the task again.
    EXPECT_EQ(note(*dlg)->text(),
              QStringLiteral("The add-in \"Convert.VAF\" that this task uses is not installed in this vault. To add "
                             "it, choose New Add-in... on the vault's Add-ins node, or choose another add-in here."));
    addInList(*dlg)->setCurrentIndex(1);
    EXPECT_FALSE(note(*dlg)->isVisible());
    EXPECT_TRUE(findControl(dlg.get(), 1)->isEnabled());
    // The missing add-in is reported in the page alone; no message box may interrupt the opening.
    EXPECT_TRUE(prompter->records().isEmpty());
}

// Input forms: the vault's file, folder, template and item cards by the
// last part of their names, offered only while the add-in takes a form; a
// stored form is selected by its whole name.
TEST_F(TaskWizard, InputFormsAreOfferedOnlyToAnAddInThatTakesThem)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    {
        // The cards are written over a separate connection straight into the vault's database. The
        // block closes it before a wizard is opened, so nothing of this connection is left while
        // the page reads the cards.
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
        // One card of each type from 0 to 4. Type 3, "Hidden Search", is the one that must not be
        // offered. The first name has a folder part, so "Forms\zeta Card" should appear as "zeta
        // Card".
        const struct
        {
            qint64 id;
            const char *name;
            int type;
        } cards[] = {{9101, "Forms\\zeta Card", 0},
                     {9102, "Alpha Folder", 1},
                     {9103, "Beta Template", 2},
                     {9104, "Hidden Search", 3},
                     {9105, "Item Card", 4}};
        for (const auto &c : cards) {
            const QString name = QString::fromLatin1(c.name);
            // Clears the id first, so the insert cannot collide with a row that already has it.
            ASSERT_EQ(db->exec("DELETE FROM cards WHERE id = ?", {c.id}), S_OK);
            // name_key holds the case-folded name, "beta template" for "Beta Template", and has to
            // be written along with the name to keep the row consistent.
            ASSERT_EQ(db->exec("INSERT INTO cards (id, name, name_key, type) VALUES (?, ?, ?, ?)",
                               {c.id, name, name.toCaseFolded(), qint64(c.type)}),
                      S_OK);
        }
    }
    prompter->clearRecords();
    // The first case finds its card in spite of the different case and hands back the vault's
    // spelling. The second names a card that does not exist, so the choice is dropped. In the
    // third the card exists but the add-in takes no form, so nothing is handed back.
    const struct
    {
        bool takesForm;
        const char *stored;
        const char *chosen; // what the page hands back
    } cases[] = {{true, "BETA TEMPLATE", "Beta Template"}, {true, "No Such Card", ""}, {false, "Beta Template", ""}};
    for (const auto &c : cases) {
        TaskInfo task;
        task.mlTaskID = 5;
        task.moName = QStringLiteral("Stored");
        task.moAddInName = QStringLiteral("Sample.VAF");
        task.moCardName = QString::fromLatin1(c.stored);
        // The sample add-in takes an input form when its stored variable "InputForm" is "1". It is
        // put into the task before the wizard opens, because the page decides then which of its
        // two lists to show.
        if (c.takesForm)
            task.moVars.AddTail(TaskVar {0, QStringLiteral("InputForm"), Variant::fromString(QStringLiteral("1"))});
        auto dlg = open(vault, task);
        dlg->show();
        auto *forms = findControlAs<QComboBox>(dlg->mpoGetAddInPage(), idInputFormList);
        auto *none = findControlAs<QComboBox>(dlg->mpoGetAddInPage(), idNoInputFormList);
        // Two lists share the task: the real one is visible when the add-in takes a form, the
        // other one when it does not. Exactly one of them may show.
        EXPECT_EQ(forms->isVisible(), c.takesForm) << c.stored;
        EXPECT_EQ(none->isVisible(), !c.takesForm) << c.stored;
        EXPECT_EQ(forms->isEnabled(), c.takesForm) << c.stored;
        QStringList offered;
        for (int i = 0; i < forms->count(); ++i)
            offered << forms->itemText(i);
        // Search forms are not input forms; the rest sorted by their last part.
        const QStringList expected {QStringLiteral("<Do not use an input form>"), QStringLiteral("Alpha Folder"),
                                    QStringLiteral("Beta Template"), QStringLiteral("Item Card"),
                                    QStringLiteral("zeta Card")};
        // Looks for the expected entries one by one rather than comparing the whole list, so other
        // cards in the vault do no harm.
        for (const QString &name : expected)
            EXPECT_TRUE(offered.contains(name)) << name.toStdString();
        EXPECT_FALSE(offered.contains(QStringLiteral("Hidden Search")));
        // indexOf gives -1 for a missing entry, which would pass this comparison for "Alpha
        // Folder"; the contains checks above rule that out.
        EXPECT_LT(offered.indexOf(QStringLiteral("Alpha Folder")), offered.indexOf(QStringLiteral("zeta Card")));
        EXPECT_EQ(dlg->mpoGetAddInPage()->m_cardName, QString::fromLatin1(c.chosen)) << c.stored;
        if (c.takesForm) {
            // The name handed back is the short one, "zeta Card", without the "Forms" part under
            // which the card is stored.
            forms->setCurrentIndex(forms->findText(QStringLiteral("zeta Card")));
            dlg->mpoGetAddInPage()->mvUpdateData();
            EXPECT_EQ(dlg->mpoGetAddInPage()->m_cardName, QStringLiteral("zeta Card"));
            // Back to the first row, which must empty the name. There is no mvUpdateData call this
            // time, so the page has to follow the selection by itself.
            forms->setCurrentIndex(0);
            EXPECT_TRUE(dlg->mpoGetAddInPage()->m_cardName.isEmpty());
        }
    }
}

// Taking a computer off the tasks of the chosen add-in or of all add-ins:
// the warning lists the tasks, No forgets only that computer's removals,
// and the save takes the computers off and notes them in the comment.
TEST_F(TaskWizard, RemovingComputersFromTheAddInsTasks)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    // The cast is unchecked: it relies on kSpTasks being the key under which the manager keeps its
    // SpTasks object.
    auto *tasks = static_cast<SpTasks *>(vault->mpoGetSpMgr(1)->mpoGetProc(kSpTasks));
    // The order is that of storeAddIns: entry 0 is "Sample", entry 1 is "Second".
    const long sample = g_served.addIns[0].mlAddInID, second = g_served.addIns[1].mlAddInID;
    // "press" serves both add-ins, "lathe" and "mill" only the sample one.
    auto host = [&](const char *computer, long addIn) {
        // Uses EXPECT because the lambda returns a value, and a gtest ASSERT works only in
        // functions returning void. On failure the id stays 0.
        long id = 0;
        EXPECT_EQ(tasks->mhAddReactorHost(QString::fromLatin1(computer), addIn, id), S_OK);
        return id;
    };
    // A host id belongs to a pair of computer and add-in. "press" therefore has two ids, one for
    // each add-in, and taking it off both means two removals.
    const long pressSample = host("press", sample), pressSecond = host("press", second);
    const long lathe = host("lathe", sample), mill = host("mill", sample);
    auto addTask = [&](const char *name, const char *addIn, std::initializer_list<long> hosts) {
        TaskInfo t;
        t.moName = QString::fromLatin1(name);
        t.moAddInName = QString::fromLatin1(addIn);
        for (long h : hosts)
            t.moHosts.AddTail(TaskHost {h, {}, 1});
        ASSERT_EQ(tasks->mhUpdateTask(t, 2), S_OK);
    };
    // "Print" runs on all three computers of the sample add-in, "Plot" on "press" through the
    // second one. The warnings and counts below follow from this layout.
    addTask("Print", "Sample.VAF", {pressSample, lathe, mill});
    addTask("Plot", "Second.VAF", {pressSecond});
    prompter->clearRecords();

    TaskInfo task;
    auto dlg = open(vault, task);
    dlg->show();
    addInList(*dlg)->setCurrentIndex(1); // Sample
    dlg->mvStep(1);
    TaskPropertyPageExecMethodDlg *page = dlg->mpoGetExecPage();
    ASSERT_TRUE(page);
    auto *list = findControlAs<QListWidget>(page, idHostList);
    // Looks the item up anew at each call and gives null when the computer is not listed, which is
    // how the test sees that an item has gone.
    auto item = [list](const char *name) {
        const QList<QListWidgetItem *> found = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    };
    ASSERT_TRUE(item("press") && item("lathe") && item("mill"));
    // The page may create its info window lazily, so a missing window counts the same as a hidden
    // one.
    EXPECT_TRUE(!page->mpoGetInfoWindow() || page->mpoGetInfoWindow()->isHidden()) << "computers are listed";

    // Yes for "press" off every add-in: both tasks listed, the item goes.
    prompter->pushAnswer(IDYES);
    // The second argument sets the reach: 2 takes the computer off the tasks of all add-ins, 1 off
    // those of the chosen add-in. With 2 the warning must list "Plot", which belongs to the other
    // add-in.
    page->mvRemoveComputer(item("press"), 2);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().last().text,
              QStringLiteral("The Computer,'press', will be removed from the following tasks:\n"
                             "   Plot   ( Second.VAF )\n   Print   ( Sample.VAF )\n\nDo you want to continue?"));
    EXPECT_FALSE(item("press"));
    // No for "lathe": its removal goes, the earlier one stays.
    prompter->pushAnswer(IDNO);
    // Unlike "press", "lathe" has to stay in the list, since the answer is No.
    page->mvRemoveComputer(item("lathe"), 1);
    EXPECT_TRUE(item("lathe"));
    // Both entries belong to "press", one for each of its host ids. If No cleared the whole list
    // the count would be 0; if it cleared nothing it would be 3.
    EXPECT_EQ(page->m_pendingRemovals.GetCount(), 2);
    // Yes for "mill" off the sample add-in only.
    prompter->pushAnswer(IDYES);
    page->mvRemoveComputer(item("mill"), 1);
    EXPECT_EQ(prompter->records().last().text,
              QStringLiteral("The Computer,'mill', will be removed from the following tasks:\n"
                             "   Print   ( Sample.VAF )\n\nDo you want to continue?"));
    // The two for "press" and one for "mill". Nothing has been written to the vault yet; the
    // removals wait for the save.
    EXPECT_EQ(page->m_pendingRemovals.GetCount(), 3);

    // The save takes them off and notes them once each.
    findControlAs<QLineEdit>(dlg.get(), idNameEdit)->setText(QStringLiteral("Remover"));
    QWidget *pageWindow = nullptr;
    dlg->moAddInPageList().first().page->GetWindow(&pageWindow);
    // The add-in refuses OK while its format is empty, so this must be filled for the save, and
    // with it the removals, to go through.
    pageWindow->findChild<QLineEdit *>(QStringLiteral("format"))->setText(QStringLiteral("PDF"));
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // "press" appears once although it had two pending removals, and "lathe" is absent because its
    // removal was withdrawn.
    EXPECT_EQ(QString(task.moComment), QStringLiteral("Removed  press, mill"));
    AutoLst<TaskData> left;
    ASSERT_EQ(tasks->mhGetTaskList(QStringLiteral("press"), left), S_OK);
    EXPECT_EQ(left.GetCount(), 0);
    AutoLst<TaskData> onLathe;
    ASSERT_EQ(tasks->mhGetTaskList(QStringLiteral("lathe"), onLathe), S_OK);
    // "Print" still runs on "lathe", which proves that the No reached the vault as well as the
    // list.
    EXPECT_EQ(onLathe.GetCount(), 1);
    AutoLst<TaskData> onMill;
    ASSERT_EQ(tasks->mhGetTaskList(QStringLiteral("mill"), onMill), S_OK);
    EXPECT_EQ(onMill.GetCount(), 0);
}

TEST_F(TaskWizard, AFailedPrivateLoginEndsTheWizardWhateverTheAccessString)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    // Has to come after storeAddIns, which sets the right password. The access string and the user
    // still match, so the password alone makes the login fail.
    g_served.password = QStringLiteral("another");
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    TaskInfo task;
    // The failure is reported once and the caller sees IDCANCEL, the same answer as for a wizard
    // the user cancelled, so it stores nothing.
    EXPECT_EQ(showTaskPropertyDlg(vault, task, nullptr), IDCANCEL);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().kind, alertpane::PromptRecord::Kind::Message);
}

TEST_F(TaskWizard, ThePermissionAndNotificationPagesWriteTheirRecords)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    // A group "Engineers" of jane and omar.
    SpUserMgr *manager = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    RefPtr<SpUmUser> omarUser(new SpUmUser(0, QStringLiteral("omar"), QStringLiteral("Omar Haddad"), QString(),
                                           QString(), Lst<unsigned>(), QString(), true));
    // The id is 0 and the flag says New, which tells mhSaveUsers to insert this record. The save
    // writes the new id back into the object; mlGetID() below depends on that.
    omarUser->mvSetModifiedFlag(SpUmObj::New);
    // The list holds plain pointers. The RefPtr above owns the user and has to live until the list
    // is no longer used.
    Lst<SpUmUser *> newUsers;
    newUsers.AddTail(omarUser.get());
    ASSERT_EQ(manager->mhSaveUsers(long(vault->m_userId), SpStr(), newUsers), S_OK);
    long janeUserId = 0;
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>()->mhGetUserID(QStringLiteral("jane"), janeUserId), S_OK);
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, QStringLiteral("Engineers"), Lst<unsigned>(), QString(), false));
    // "jane" is already in the vault, so her id is looked up, whereas the id of the other member
    // comes from the object just saved.
    group->mvAddMember(janeUserId, QStringLiteral("jane"), QString(), QString());
    group->mvAddMember(omarUser->mlGetID(), QStringLiteral("omar"), QString(), QString());
    group->mvSetModifiedFlag(SpUmObj::New);
    Lst<SpUmUserGroup *> newGroups;
    newGroups.AddTail(group.get());
    ASSERT_EQ(manager->mhSaveGroups(long(vault->m_userId), newGroups), S_OK);
    prompter->clearRecords();
    TaskInfo task;
    auto dlg = open(vault, task);
    dlg->show();
    addInList(*dlg)->setCurrentIndex(1);
    QWidget *pageWindow = nullptr;
    dlg->moAddInPageList().first().page->GetWindow(&pageWindow);
    pageWindow->findChild<QLineEdit *>(QStringLiteral("format"))->setText(QStringLiteral("PDF"));
    findControlAs<QLineEdit>(dlg.get(), idNameEdit)->setText(QStringLiteral("Notify"));

    // Permissions: checking a group half-checks its members; a click makes
    // one of them chosen itself, which survives unchecking the group.
    TaskPropertyPagePermissions *perms = dlg->mpoGetPermissionsPage();
    ASSERT_TRUE(perms);
    // A reference to the page's own lists, so the states read below are the live ones after each
    // click.
    AgentLists &lists = perms->moLists();
    // Finds a row by the text of its first column and gives null when there is none. The rows are
    // asked for their text because that is what the list shows.
    const auto user = [&](const char *login) -> UserRow * {
        for (const RefPtr<UserRow> &u : lists.users) {
            QString text;
            u->mvGetText(0, text, 260);
            if (text == QLatin1String(login))
                return u.get();
        }
        return nullptr;
    };
    GroupRow *engineers = nullptr;
    for (const RefPtr<GroupRow> &g : lists.groups) {
        QString text;
        g->mvGetText(0, text, 260);
        if (text == QLatin1String("Engineers"))
            engineers = g.get();
    }
    ASSERT_TRUE(engineers && user("jane") && user("omar"));
    auto *groupsList = findControlAs<VListCtrl>(perms, idPermGroups);
    auto *usersList = findControlAs<VListCtrl>(perms, idPermUsers);
    // Plays a click on a row's picture. The row's current position in the list is searched first,
    // since both the picture's rectangle and the input call take a position. Press and release are
    // sent at the same point, as for a real click.
    const auto click = [](VListCtrl *list, VListCtrlItem *row, int column) {
        int item = -1;
        for (int i = 0; i < list->itemCount(); ++i)
            if (list->shownRow(i) == row)
                item = i;
        const QPoint at = list->cellIconRect(item, column).center();
        row->mbOnInput(VListBits_LButtonDown, at, 0, item, column, *list);
        row->mbOnInput(VListBits_LButtonUp, at, 0, item, column, *list);
    };
    perms->show();
    click(groupsList, engineers, 1);
    EXPECT_EQ(engineers->miState(), csChecked);
    EXPECT_EQ(user("jane")->miState(), csHalf);
    EXPECT_EQ(user("omar")->miState(), csHalf);
    click(usersList, user("jane"), 2);
    EXPECT_EQ(user("jane")->miState(), csChecked);
    // From half-checked, a click makes the user chosen in its own right; the next click takes that
    // away again. The row then falls back to half-checked and not to unchecked, because the group
    // "Engineers" still includes the user.
    click(usersList, user("omar"), 2);
    EXPECT_EQ(user("omar")->miState(), csChecked);
    click(usersList, user("omar"), 2);
    EXPECT_EQ(user("omar")->miState(), csHalf) << "unchecked, but its group is checked";
    // Noted now, to compare with what the save writes and with what a second wizard reads back.
    const long engineersId = engineers->mlId();
    const long janeId = user("jane")->mlId();

    // Notifications: subject, the launcher and the resends.
    TaskPropertyPageNotifications *success = dlg->mpoGetNotificationPage(true);
    TaskPropertyPageNotifications *error = dlg->mpoGetNotificationPage(false);
    ASSERT_TRUE(success && error);
    // isVisibleTo asks whether the field would show if its page did. Plain isVisible would be
    // false for both pages, as neither is the wizard's current page. Resends make sense for the
    // error mail alone, so the success page hides the field.
    EXPECT_FALSE(findControl(success, idMaxResends)->isVisibleTo(success));
    EXPECT_TRUE(findControl(error, idMaxResends)->isVisibleTo(error));
    // The placeholder is stored as typed; nothing in the wizard may replace %date% at this point.
    success->mpoSubject()->mvSetText(QStringLiteral("Done on %date%"));
    success->mpoCheckBox()->setCheckState(Qt::Checked);
    EXPECT_TRUE(success->mpoCheckBox()->isVisibleTo(success));
    findControlAs<QTabWidget>(success, idNotifyTabs)->setCurrentIndex(1);
    EXPECT_FALSE(success->mpoCheckBox()->isVisibleTo(success)) << "the groups tab hides the check box";
    // Takes whichever user heads the error page's list and remembers its id, so the check does not
    // depend on a certain login.
    click(findControlAs<VListCtrl>(error, idNotifyUsers), error->moLists().users.first().get(), 2);
    const long errorUser = error->moLists().users.first()->mlId();
    findControlAs<QLineEdit>(error, idResendMinutes)->setText(QStringLiteral("15"));

    // Resends outside 0 to 999 stop the save.
    findControlAs<QLineEdit>(error, idMaxResends)->setText(QStringLiteral("1000"));
    // 1000 is one above the limit. The save shows a message, takes this answer and leaves the
    // wizard open, so the value can be corrected and OK pressed again on the same dialog.
    prompter->pushAnswer(IDOK);
    dlg->accept();
    EXPECT_EQ(dlg->result(), 0);
    findControlAs<QLineEdit>(error, idMaxResends)->setText(QStringLiteral("3"));
    dlg->accept();
    ASSERT_EQ(dlg->result(), QDialog::Accepted);

    // The one user stored is the one checked by itself. The other member ended half-checked, which
    // means included through the group, and must not get a record.
    ASSERT_EQ(task.moUsers.GetCount(), 1);
    EXPECT_EQ(task.moUsers.GetHead().mlUserID, janeId);
    ASSERT_EQ(task.moGroups.GetCount(), 1);
    EXPECT_EQ(task.moGroups.GetHead().mlGroupID, engineersId);
    EXPECT_EQ(QString(task.moSuccessNotification.moSubject), QStringLiteral("Done on %date%"));
    // The check box was set on the success page alone. The two flags are separate bits, so the one
    // for errors has to stay clear.
    EXPECT_TRUE(task.mllFlags & TaskFlag_NotifyLauncherOnSuccess);
    EXPECT_FALSE(task.mllFlags & TaskFlag_NotifyLauncherOnError);
    ASSERT_EQ(task.moErrorNotification.moUsers.GetCount(), 1);
    EXPECT_EQ(task.moErrorNotification.moUsers.GetHead().mlUserID, errorUser);
    EXPECT_EQ(task.mlMaxResends, 3);
    EXPECT_EQ(task.mlResendMinutes, 15);

    // Stored and opened again, the pages show what was chosen.
    SpTasks *tasks = vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
    ASSERT_EQ(tasks->mhUpdateTask(task, 2), S_OK);
    Lst<TaskInfo *> read;
    ASSERT_EQ(tasks->mhGetTaskInfo(read, 2, task.mlTaskID), S_OK);
    // RemoveHead takes the pointer out of the list, and the unique_ptr becomes its owner.
    std::unique_ptr<TaskInfo> stored(read.RemoveHead());
    dlg.reset();
    auto again = open(vault, *stored);
    again->show();
    AgentLists &reread = again->mpoGetPermissionsPage()->moLists();
    // Just the users checked by themselves are reported here; members who are half-checked through
    // "Engineers" do not count.
    EXPECT_EQ(reread.moCheckedUsers(), QList<long> {janeId});
    EXPECT_EQ(reread.moCheckedGroups(), QList<long> {engineersId});
    EXPECT_EQ(again->mpoGetNotificationPage(true)->mpoSubject()->moGetText(), QStringLiteral("Done on %date%"));
    EXPECT_EQ(again->mpoGetNotificationPage(true)->mpoCheckBox()->checkState(), Qt::Checked);
    EXPECT_EQ(findControlAs<QLineEdit>(again->mpoGetNotificationPage(false), idMaxResends)->text(),
              QStringLiteral("3"));
}

// Open on a task node runs the wizard on the stored task: Cancel and an OK
// that keeps the name answer "opened" (11); an OK that renames the task
// stores it and answers 12, so the shell refreshes the parent.
// The recipient lists of both notification pages show several whole rows in
// the wizard at the size it opens with: the subject and text edits below
// them do not take the page's height.
TEST_F(TaskWizard, TheNotificationPagesShowSeveralRecipientRows)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    TaskInfo task;
    auto dlg = open(vault, task);
    dlg->show();
    addInList(*dlg)->setCurrentIndex(1);
    const QStringList titles = dlg->moPageTitles();
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const bool success : {true, false}) {
        SCOPED_TRACE(success ? "success" : "error");
        const int index =
            titles.indexOf(success ? QStringLiteral("Success Notifications") : QStringLiteral("Error Notifications"));
        // indexOf gives -1 for an unknown title. Without this stop the loop below would not run
        // and the comparison after it would fail with less to go by.
        ASSERT_GE(index, 0);
        if (dlg->miGetCurPage() == 1)
            prompter->pushAnswer(IDYES); // no computer chosen: go on
        // Walks forward page by page as a user would. The check that the index grew ends the test
        // when a step is refused; without it a veto would make the loop run forever.
        while (dlg->miGetCurPage() < index) {
            const int before = dlg->miGetCurPage();
            dlg->mvStep(1);
            ASSERT_GT(dlg->miGetCurPage(), before);
            // The page just reached is Execution Method, so the next turn of the loop will ask
            // about the missing computer. The answer is queued here, before that step.
            if (dlg->miGetCurPage() == 1)
                prompter->pushAnswer(IDYES); // no computer chosen: go on
        }
        ASSERT_EQ(dlg->miGetCurPage(), index);
        // Lets pending layout work finish, as the height measured below would otherwise be that of
        // a page not yet laid out.
        QCoreApplication::processEvents();
        TaskPropertyPageNotifications *page = dlg->mpoGetNotificationPage(success);
        auto *users = findControlAs<VListCtrl>(page, idNotifyUsers);
        ASSERT_TRUE(users && users->isVisible());
        // At least one row is needed, because the row height is taken from row 0.
        ASSERT_GT(users->model()->rowCount(), 0);
        const int row = users->rowHeight(0);
        ASSERT_GT(row, 0);
        // Integer division counts whole rows: a viewport of 119 pixels with rows of 20 gives 5 and
        // passes, one of 99 gives 4 and fails.
        const int shown = users->viewport()->height() / row;
        EXPECT_TRUE(dlg->grab().save(folder
                                     + (success ? QStringLiteral("/task-success-notifications.png")
                                                : QStringLiteral("/task-error-notifications.png"))));
        EXPECT_GE(shown, 5) << "rows of " << row << " pixels in " << users->viewport()->height();
    }
}

TEST_F(TaskWizard, OpenAnswersOpenedOrARenameThatRefreshesTheParent)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    {
        // The block closes the registry key before the task is stored and the node is used.
        Registry key;
        ASSERT_TRUE(SettingsLight().mbOpenVaultKey(vault->m_vaultName, key, nullptr, false,
                                                   SettingsLight::UserListFirst | SettingsLight::WriteAccess));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ShellRoot"), dir + QStringLiteral("/view")));
    }
    SpTasks *tasks = vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
    TaskInfo stored;
    stored.moName = QStringLiteral("Convert");
    stored.moAddInName = QStringLiteral("Sample.VAF");
    // mhUpdateTask writes the new id into `stored`; the node's short info is built from it, so the
    // order matters.
    ASSERT_EQ(tasks->mhUpdateTask(stored, long(vault->m_userId)), S_OK);
    ShortTaskInfo info;
    info.mlTaskID = stored.mlTaskID;
    info.moName = stored.moName;
    Held<TaskNode> node(new TaskNode(vault, tasks, info));
    // Reads the name from the vault again at each call, so it shows what was saved and not what
    // the node or the dialog believes. An empty string means that the task was not found.
    const auto nameStored = [&] {
        AutoLst<TaskInfo> list;
        EXPECT_EQ(tasks->mhGetTaskInfo(list, long(vault->m_userId), stored.mlTaskID, nullptr), S_OK);
        return list.IsEmpty() ? QString() : QString(list.GetHead()->moName);
    };
    // OK with a name typed into the wizard and the add-in's format filled.
    const auto okWith = [&](const QString &name) {
        // The callback runs later, when the node opens its wizard, and okWith has returned by
        // then. That is why the name is captured by value.
        prompter->pushModalAnswer(QDialog::Accepted, [name](QDialog &d) {
            auto &dlg = static_cast<TaskPropertyDlg &>(d);
            // Shown, the wizard builds the pages of the task's add-in.
            dlg.show();
            findControlAs<QLineEdit>(&dlg, idNameEdit)->setText(name);
            QWidget *page = nullptr;
            // An ASSERT here leaves the callback, not the test, so the dialog would simply stay
            // unaccepted; the result expected by the test then shows the failure.
            ASSERT_FALSE(dlg.moAddInPageList().isEmpty());
            dlg.moAddInPageList().first().page->GetWindow(&page);
            page->findChild<QLineEdit *>(QStringLiteral("format"))->setText(QStringLiteral("PDF"));
            dlg.accept();
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        });
    };

    // Cancel comes first, then an OK that keeps the name, then a rename. The three share one node,
    // so the last one also shows that the earlier openings left it usable.
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    okWith(QStringLiteral("Convert"));
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(nameStored(), QStringLiteral("Convert"));
    okWith(QStringLiteral("Convert to PDF"));
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcCreatedRefreshParent);
    EXPECT_EQ(nameStored(), QStringLiteral("Convert to PDF"));
    // The node must take over the new name itself, apart from the answer that makes the shell
    // refresh the parent.
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Convert to PDF"));
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
}

// An add-in no computer serves: the execution-method page puts the info
// window over the empty list, naming the add-in; a method button shows it
// again, and a computer listed after "Refresh List" hides it.
TEST_F(TaskWizard, AnEmptyComputerListShowsTheInfoWindow)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    TaskInfo task;
    auto dlg = open(vault, task);
    dlg->show();
    addInList(*dlg)->setCurrentIndex(1); // Sample
    dlg->mvStep(1);
    TaskPropertyPageExecMethodDlg *page = dlg->mpoGetExecPage();
    ASSERT_TRUE(page);
    QWidget *info = page->mpoGetInfoWindow();
    // Here the window must exist, unlike in the test with listed computers, where a missing one is
    // accepted too.
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isVisible());
    // The text uses the display name 'Sample', without the ending of the package name.
    EXPECT_EQ(findControlAs<QLabel>(info, idInfoText)->text(),
              QStringLiteral("No computers were found.\n\nYou need to activate the add-in 'Sample' on the server in "
                             "order for it to appear in this list. This is done by right-clicking on the task bar "
                             "icon on the server and selecting the Task Host Configuration command."));
    EXPECT_FALSE(findControlAs<QLabel>(info, idInfoIcon)->pixmap().isNull());
    // Hidden by hand, so that the check after the click can be met only by the method button
    // showing it again.
    info->hide();
    findControlAs<QRadioButton>(page, idMethodPrompt)->click();
    EXPECT_TRUE(info->isVisible());

    // The computer is added behind the page's back through the data layer. The open page learns of
    // it from the refresh button.
    long id = 0;
    auto *tasks = static_cast<SpTasks *>(vault->mpoGetSpMgr(1)->mpoGetProc(kSpTasks));
    ASSERT_EQ(tasks->mhAddReactorHost(QStringLiteral("press"), g_served.addIns[0].mlAddInID, id), S_OK);
    findControlAs<QPushButton>(page, idRefreshHosts)->click();
    EXPECT_EQ(findControlAs<QListWidget>(page, idHostList)->count(), 1);
    EXPECT_TRUE(info->isHidden());
}

namespace {

// A click on a virtual list's cell picture, as the mouse gives it.
void clickCell(VListCtrl *list, const QString &firstColumn, int column)
{
    ASSERT_TRUE(list);
    // Goes through the rows in the order shown and clicks the first whose first column equals the
    // text, then stops. Running out of rows is a failure, so a mistyped name cannot pass
    // unnoticed.
    for (int item = 0; item < list->itemCount(); ++item) {
        VListCtrlItem *row = list->shownRow(item);
        QString text;
        row->mvGetText(0, text, 260);
        if (text != firstColumn)
            continue;
        const QPoint at = list->cellIconRect(item, column).center();
        row->mbOnInput(VListBits_LButtonDown, at, 0, item, column, *list);
        row->mbOnInput(VListBits_LButtonUp, at, 0, item, column, *list);
        return;
    }
    FAIL() << firstColumn.toStdString() << " is not listed";
}

// Enters text the way the kind of field allows. Spin boxes and line edits get key presses, so
// their validators and length limits apply as for a user; a text edit is set as a whole. Another
// kind of widget fails the test with its class name.
void typeIn(QWidget *parent, int id, const QString &text)
{
    QWidget *field = findControl(parent, id);
    ASSERT_TRUE(field) << id;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(field)) {
        // The selection makes the first key replace the old value. Without it "45" would be typed
        // into the number already there.
        spin->selectAll();
        QTest::keyClicks(spin, text);
    } else if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        edit->clear();
        QTest::keyClicks(edit, text);
    } else if (auto *area = qobject_cast<QTextEdit *>(field)) {
        area->setPlainText(text);
    } else {
        FAIL() << id << " is a " << field->metaObject()->className();
    }
}

void choose(QWidget *parent, int id, const QString &text)
{
    auto *combo = findControlAs<QComboBox>(parent, id);
    ASSERT_TRUE(combo) << id;
    const int at = combo->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    combo->setCurrentIndex(at);
    // setCurrentIndex sends the index change but not activated, which Qt reserves for a choice by
    // the user. It is sent by hand so that pages listening to either signal react.
    Q_EMIT combo->activated(at);
}

// Every page of the wizard: the task's name, the add-in page (add-in, run-as
// user and password, retries, time-out), the execution method and its
// computer, a periodic schedule, the add-in's own page, the permissions of a
// user and the success and error notifications.
void fillEveryPage(TaskPropertyDlg &dlg)
{
    dlg.show();
    // The add-in comes first, since choosing it builds the pages that the rest of this function
    // fills.
    choose(dlg.mpoGetAddInPage(), idAddInList, QStringLiteral("Sample"));
    typeIn(&dlg, idNameEdit, QStringLiteral("Convert drawings"));
    QWidget *addIn = dlg.mpoGetAddInPage();
    choose(addIn, idUserList, QStringLiteral("jane"));
    // Typed together with a chosen user, because a password without a run-as user is not kept.
    typeIn(addIn, idPassword, QStringLiteral("run-as-pw"));
    typeIn(addIn, idRetries, QStringLiteral("3"));
    typeIn(addIn, idTimeout, QStringLiteral("45"));

    TaskPropertyPageExecMethodDlg *exec = dlg.mpoGetExecPage();
    ASSERT_TRUE(exec);
    findControlAs<QRadioButton>(exec, idMethodPrompt)->click();
    auto *hosts = findControlAs<QListWidget>(exec, idHostList);
    ASSERT_TRUE(hosts);
    // Two computers serve the add-in and one is ticked, so a later comparison notices both a lost
    // tick and a tick on the wrong computer.
    const QList<QListWidgetItem *> lathe = hosts->findItems(QStringLiteral("lathe"), Qt::MatchExactly);
    ASSERT_EQ(lathe.size(), 1);
    lathe.first()->setCheckState(Qt::Checked);

    // The page is found by its title among the wizard's pages; wnd is the widget that holds its
    // controls and may be missing, hence the check of both.
    CategoryWizDlg::Page *scheduling = nullptr;
    for (CategoryWizDlg::Page *page : dlg.moGetPages())
        if (page->title == QStringLiteral("Scheduling"))
            scheduling = page;
    ASSERT_TRUE(scheduling && scheduling->wnd);
    findControlAs<QRadioButton>(scheduling->wnd, idPeriodic)->click();
    choose(scheduling->wnd, idPeriod, QStringLiteral("Wednesday"));
    // A Wednesday some weeks ahead (a start in the past would be moved on),
    // the run time, and the start time beside the start date, which shows
    // the same start (the schedule keeps one).
    QDate start = QDate::currentDate().addDays(21);
    // Moves the date forward to a Wednesday, which is day 3 in Qt's count from Monday as 1. From a
    // Friday: (3 - 5 + 7) % 7 = 5 days on; from a Wednesday: 7 % 7 = 0. The added 7 keeps the
    // value from going negative on later weekdays.
    start = start.addDays((3 - start.dayOfWeek() + 7) % 7);
    auto *startDate = findControlAs<QDateTimeEdit>(scheduling->wnd, idPeriodStart);
    ASSERT_TRUE(startDate);
    startDate->setDate(start);
    choose(scheduling->wnd, idPeriodTime, QStringLiteral("08:00"));
    choose(scheduling->wnd, idPeriodStartTime, QStringLiteral("08:00"));

    QWidget *pageWindow = nullptr;
    dlg.moAddInPageList().first().page->GetWindow(&pageWindow);
    auto *format = pageWindow->findChild<QLineEdit *>(QStringLiteral("format"));
    format->clear();
    QTest::keyClicks(format, QStringLiteral("PDF"));

    TaskPropertyPagePermissions *perms = dlg.mpoGetPermissionsPage();
    ASSERT_TRUE(perms);
    perms->show();
    // The picture to click is in column 2 for users and in column 1 for groups.
    clickCell(findControlAs<VListCtrl>(perms, idPermUsers), QStringLiteral("jane"), 2);
    clickCell(findControlAs<VListCtrl>(perms, idPermGroups), QStringLiteral("Engineers"), 1);

    TaskPropertyPageNotifications *success = dlg.mpoGetNotificationPage(true);
    TaskPropertyPageNotifications *error = dlg.mpoGetNotificationPage(false);
    ASSERT_TRUE(success && error);
    typeIn(success, idNotifySubject, QStringLiteral("Drawings converted"));
    typeIn(success, idNotifyText, QStringLiteral("The drawings are in PDF now."));
    success->mpoCheckBox()->click();
    clickCell(findControlAs<VListCtrl>(success, idNotifyUsers), QStringLiteral("jane"), 2);
    // The notifications use "Readers", while the permissions use "Engineers", so a mix-up between
    // the lists of the pages would show in the comparison.
    clickCell(findControlAs<VListCtrl>(success, idNotifyGroups), QStringLiteral("Readers"), 1);
    typeIn(error, idNotifySubject, QStringLiteral("Conversion failed"));
    typeIn(error, idNotifyText, QStringLiteral("See the task list."));
    clickCell(findControlAs<VListCtrl>(error, idNotifyUsers), QStringLiteral("Admin"), 2);
    typeIn(error, idMaxResends, QStringLiteral("3"));
    typeIn(error, idResendMinutes, QStringLiteral("15"));
}

using TaskDoc = hs::test::KeepingDoc;

// The second vault: the same users in another order, the sample add-in and
// the same computers serving it.
const char kSecondSeed[] = R"({
  "vault": "Target", "database": "Target", "login": "target_owner",
  "groups": [ { "name": "Readers" }, { "name": "Engineers" } ],
  "users": [
    { "login": "Admin", "rights": [134217728, 8388608] },
    { "login": "blocked", "rights": [134217728] },
    { "login": "jane", "fullName": "Jane Doe", "rights": [8388608] }
  ]
})";

// Writes the folder under the settings key of the named vault, so each vault used in a test can
// have a folder of its own.
void setShellRootOf(VaultInfo *vault, const QString &folder)
{
    Registry key;
    ASSERT_TRUE(SettingsLight().mbOpenVaultKey(vault->m_vaultName, key, nullptr, true,
                                               SettingsLight::UserListFirst | SettingsLight::WriteAccess));
    ASSERT_TRUE(key.mbSetString(QStringLiteral("ShellRoot"), folder));
}

} // namespace

// Every page of the wizard set through its controls in a task made with
// "New Task..." and OK; opened again from the task's node ("Open") and
// compared page by page; exported from the node and imported into a second
// vault, opened there and compared again.
TEST_F(TaskWizard, EveryPageComesBackFromTheTreeAndFromASecondVault)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    {
        // Two groups, for the groups' tabs.
        QList<RefPtr<SpUmUserGroup>> made;
        // Plain pointers again; `made` owns the groups and is declared first, so it outlives this
        // list.
        Lst<SpUmUserGroup *> groups;
        for (const char *name : {"Engineers", "Readers"}) {
            made.append(RefPtr<SpUmUserGroup>(
                new SpUmUserGroup(0, QString::fromLatin1(name), Lst<unsigned>(), QString(), false)));
            made.last()->mvSetModifiedFlag(SpUmObj::New);
            groups.AddTail(made.last().get());
        }
        ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveGroups(long(vault->m_userId), groups), S_OK);
    }
    auto *tasks = vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
    for (const char *computer : {"press", "lathe"}) {
        long hostId = 0;
        ASSERT_EQ(tasks->mhAddReactorHost(QString::fromLatin1(computer), g_served.addIns[0].mlAddInID, hostId), S_OK);
    }
    setShellRootOf(vault, dir + QStringLiteral("/view"));
    prompter->clearRecords();

    // The fields as they stood just before OK. Each later wizard is compared with this text, apart
    // from the few lines adjusted on the way.
    QStringList entered;
    {
        Held<TaskRootNode> root(new TaskRootNode(vault));
        // Queued before the menu command that opens the wizard. The fields are read before OK is
        // pressed, so the snapshot holds what was entered and not what saving may have changed.
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            auto &dlg = static_cast<TaskPropertyDlg &>(d);
            fillEveryPage(dlg);
            entered = hs::test::fieldsOf(&dlg);
            EXPECT_TRUE(hs::test::pressOk(dlg));
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << "OK keeps the wizard open";
        });
        AdminNode *created = nullptr;
        EXPECT_TRUE(hs::test::chooseInPopup([&] { root->meShowContextMenu(nullptr, QPoint(10, 10), &created); },
                                            QStringLiteral("New Task...")));
        ASSERT_TRUE(created);
        // The menu command handed out the new node with a reference that belongs to the caller.
        created->mlRelease();
    }
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    // Shows that the wizard was really opened; otherwise the queued callback would still be
    // waiting and `entered` would be empty.
    EXPECT_EQ(prompter->pendingAnswers(), 0);

    // The wizard of the task's node, cancelled after its fields are read.
    const auto shownIn = [&](VaultInfo *in) {
        // Builds a new root node each time, so the task is read from the vault again. The answer
        // is Rejected, so looking at the fields saves nothing and the helper can be used on
        // several vaults.
        QStringList shown;
        Held<TaskRootNode> root(new TaskRootNode(in));
        AdminNode *node = childNamed(root.get(), QStringLiteral("Convert drawings"));
        EXPECT_TRUE(node);
        // EXPECT does not leave the function, so the null node has to be caught here before it is
        // used. The empty list then fails the caller's comparison.
        if (!node)
            return shown;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            auto &dlg = static_cast<TaskPropertyDlg &>(d);
            dlg.show();
            shown = hs::test::fieldsOf(&dlg);
        });
        EXPECT_TRUE(hs::test::chooseInPopup([&] { node->meShowContextMenu(nullptr, QPoint(10, 10), nullptr); },
                                            QStringLiteral("Open")));
        // childNamed returned the node with a reference of its own, which is given back once the
        // menu command is done.
        node->mlRelease();
        return shown;
    };
    // The run-as password went into the vault sealed for the vault's
    // archive server, which reads it whatever account saved the task; the
    // wizard shows (masked) what the vault holds, which a save keeps.
    QString sealed;
    {
        Lst<ShortTaskInfo> all;
        ASSERT_EQ(tasks->mhGetShortTaskInfo(all, 2), S_OK);
        // The task was made through the menu, so its id is not known here and is looked up by
        // name. It stays 0 if the name is not found.
        long id = 0;
        for (const ShortTaskInfo &t : all)
            if (QString(t.moName) == QStringLiteral("Convert drawings"))
                id = t.mlTaskID;
        Lst<TaskInfo *> read;
        ASSERT_EQ(tasks->mhGetTaskInfo(read, 2, id), S_OK);
        ASSERT_EQ(read.GetCount(), 1);
        sealed = read.GetHead()->moRunAsPassword;
        // A plain Lst does not free what its pointers refer to, so the records are deleted by hand
        // after the password has been copied out.
        for (TaskInfo *t : read)
            delete t;
        EXPECT_EQ(SpTasks::meRunAsPasswordForm(sealed), SpTasks::RunAsSealed);
        // Opening the stored text with the server's key and getting the typed password back proves
        // both the form and the key it was sealed for.
        QByteArray opened;
        EXPECT_TRUE(hs::openSealedSecret(SpTasks::moSealedRunAsPassword(sealed), CryptContext::instance().serverKey(),
                                         &opened));
        EXPECT_EQ(opened, QByteArray("run-as-pw"));
    }
    // The snapshot holds the password as typed, but the reopened wizard has the sealed text in
    // that field. Just this line is exchanged; the rest must match as entered.
    QStringList stored = entered;
    stored.replaceInStrings(QStringLiteral("QLineEdit#1017: run-as-pw"), QStringLiteral("QLineEdit#1017: ") + sealed);
    EXPECT_EQ(hs::test::lines(shownIn(vault)), hs::test::lines(stored));

    // Exported from the node and imported into a second vault.
    TaskDoc doc;
    // The object lives on the stack. The extra reference keeps its count above zero while the
    // export takes and releases its own.
    doc.AddRef();
    {
        Held<TaskRootNode> root(new TaskRootNode(vault));
        AdminNode *node = childNamed(root.get(), QStringLiteral("Convert drawings"));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->mhExport(&doc), S_OK);
        node->mlRelease();
    }
    ASSERT_EQ(doc.items.size(), 1);
    const QString seedFile = dir + QStringLiteral("/second.json");
    {
        QFile f(seedFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kSecondSeed);
    }
    QString error;
    ASSERT_TRUE(seedVaults(seedFile, QStringLiteral("target-pw"), &error)) << error.toStdString();
    // This vault is not logged in to through the shell, so the fields that a login would fill are
    // set by hand before the managers are connected.
    RefPtr<VaultInfo> second(new VaultInfo);
    second->m_vaultName = QStringLiteral("Target");
    second->m_databaseName = QStringLiteral("Target");
    second->m_userId = 2;
    // The user and password of the first vault are carried over, because the vault client accepts
    // just that pair when the wizard opens on this vault.
    second->m_userName = vault->m_userName;
    second->m_userPassword = vault->m_userPassword;
    for (LstPos p = vault->m_rights.GetHeadPosition(); p;)
        second->m_rights.AddTail(vault->m_rights.GetNext(p));
    ASSERT_EQ(querion::test::connectVaultManagers(*second, QStringLiteral("localhost"), QStringLiteral("Target"),
                                                  QStringLiteral("target_owner"), QStringLiteral("target-pw")),
              S_OK);
    {
        AddInData a;
        a.moClassID = Guid::create();
        a.mvSetPackageName(QStringLiteral("Sample.VAF"));
        ASSERT_EQ(second->mpoGetSpMgr(1)->mpoGetSp<SpAddIns>()->mhAddAddIn(a, 2), S_OK);
        auto *secondTasks = second->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
        // Registered in the opposite order to the first vault. An import that carried host ids
        // over instead of matching computers by name could then tick "press" in place of "lathe".
        for (const char *computer : {"lathe", "press"}) {
            long hostId = 0;
            ASSERT_EQ(secondTasks->mhAddReactorHost(QString::fromLatin1(computer), a.mlID, hostId), S_OK);
        }
    }
    setShellRootOf(second.get(), dir + QStringLiteral("/view2"));
    TaskObjectType type;
    type.AddRef();
    ASSERT_EQ(type.mhImport(doc.items.first().get(), second.get()), S_OK);
    // The run-as password stays in its vault: it is entered again.
    QStringList travelled = entered;
    // The expected text is the snapshot with an empty password field: the sealed text would be
    // useless elsewhere, so the export must not carry it.
    travelled.replaceInStrings(QStringLiteral("QLineEdit#1017: run-as-pw"), QStringLiteral("QLineEdit#1017: "));
    EXPECT_EQ(hs::test::lines(shownIn(second.get())), hs::test::lines(travelled));

    // The same into a vault on a private PostgreSQL server, given the same
    // users, groups, add-in and computers through the data layer.
    const QString pgServer = querion::test::sharedServerText(&error);
    // Without a server the test ends here and the comparisons made so far still count. On a build
    // machine that sets CI the lack of a server is a failure, so the part cannot drop out
    // unnoticed there.
    if (pgServer.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            ADD_FAILURE() << error.toStdString();
        return;
    }
    RefPtr<VaultInfo> pg = querion::test::pgVault(pgServer, QStringLiteral("PgTarget"), &error);
    ASSERT_TRUE(pg) << error.toStdString();
    pg->m_userName = vault->m_userName;
    pg->m_userPassword = vault->m_userPassword;
    for (LstPos p = vault->m_rights.GetHeadPosition(); p;)
        pg->m_rights.AddTail(vault->m_rights.GetNext(p));
    {
        SpUserMgr *manager = pg->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
        QList<RefPtr<SpUmUserGroup>> groupsMade;
        Lst<SpUmUserGroup *> groups;
        for (const char *name : {"Readers", "Engineers"}) {
            groupsMade.append(RefPtr<SpUmUserGroup>(
                new SpUmUserGroup(0, QString::fromLatin1(name), Lst<unsigned>(), QString(), false)));
            groupsMade.last()->mvSetModifiedFlag(SpUmObj::New);
            groups.AddTail(groupsMade.last().get());
        }
        ASSERT_EQ(manager->mhSaveGroups(2, groups), S_OK);
        QList<RefPtr<SpUmUser>> usersMade;
        Lst<SpUmUser *> users;
        // Just two users are created; the admin user is already part of a vault made by pgVault.
        for (const auto &[login, fullName] : {std::pair {"jane", "Jane Doe"}, std::pair {"blocked", ""}}) {
            usersMade.append(RefPtr<SpUmUser>(new SpUmUser(0, QString::fromLatin1(login), QString::fromLatin1(fullName),
                                                           QString(), QString(), Lst<unsigned>(), QString(), true)));
            usersMade.last()->mvSetModifiedFlag(SpUmObj::New);
            users.AddTail(usersMade.last().get());
        }
        ASSERT_EQ(manager->mhSaveUsers(2, SpStr(), users), S_OK);
        AddInData a;
        a.moClassID = Guid::create();
        a.mvSetPackageName(QStringLiteral("Sample.VAF"));
        ASSERT_EQ(pg->mpoGetSpMgr(1)->mpoGetSp<SpAddIns>()->mhAddAddIn(a, 2), S_OK);
        for (const char *computer : {"press", "lathe"}) {
            long hostId = 0;
            ASSERT_EQ(pg->mpoGetSpMgr(1)->mpoGetSp<SpTasks>()->mhAddReactorHost(QString::fromLatin1(computer), a.mlID,
                                                                                hostId),
                      S_OK);
        }
    }
    setShellRootOf(pg.get(), dir + QStringLiteral("/view3"));
    // The same exported item is imported a second time, so an import must leave the document
    // unchanged.
    ASSERT_EQ(type.mhImport(doc.items.first().get(), pg.get()), S_OK);
    // A provisioned vault names its Admin "Administrator" (the user's own
    // record, not the task's).
    QStringList shownInPg = shownIn(pg.get());
    shownInPg.replaceInStrings(QStringLiteral("Admin <4> | Administrator <-1>"), QStringLiteral("Admin <4> |  <-1>"));
    EXPECT_EQ(hs::test::lines(shownInPg), hs::test::lines(travelled));
}

// A task name longer than the name box allows (stored by an earlier version,
// or brought in by an import, which stores it whole) opens whole, and OK
// stores it unchanged, with another page's field changed; a name typed
// over a shorter one is still cut to 255 characters.
static void longerStoredNameStaysWhole(alertpane::Prompter &prompter, VaultInfo *vault, const QString &dir)
{
    setShellRootOf(vault, dir + QStringLiteral("/view"));
    SpTasks *tasks = vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
    // 300 characters, 45 more than the 255 that the name box accepts from typing.
    const QString longer = QString(300, QLatin1Char('t'));
    TaskInfo stored;
    stored.moName = longer;
    stored.moAddInName = QStringLiteral("Sample.VAF");
    ASSERT_EQ(tasks->mhUpdateTask(stored, long(vault->m_userId)), S_OK);
    ShortTaskInfo info;
    info.mlTaskID = stored.mlTaskID;
    info.moName = stored.moName;
    Held<TaskNode> node(new TaskNode(vault, tasks, info));
    // Reads the record back from the vault, so the length compared is the stored one and not that
    // of the text in a box.
    const auto nameStored = [&] {
        AutoLst<TaskInfo> list;
        EXPECT_EQ(tasks->mhGetTaskInfo(list, long(vault->m_userId), stored.mlTaskID, nullptr), S_OK);
        return list.IsEmpty() ? QString() : QString(list.GetHead()->moName);
    };
    // OK with the add-in's format filled and the name box left alone, or
    // given `typed`.
    const auto okWith = [&](const QString &typed) {
        // The name as the wizard showed it on opening, before anything is typed. It is returned so
        // that callers can check the display and the stored value separately.
        QString shown;
        // Capturing by reference is fine here: meOnStdCmd below runs the dialog and its callback
        // before this function returns.
        prompter.pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            auto &dlg = static_cast<TaskPropertyDlg &>(d);
            dlg.show();
            auto *name = findControlAs<QLineEdit>(&dlg, idNameEdit);
            shown = name->text();
            if (!typed.isEmpty()) {
                // insert replaces the selected text and keeps to the box's maximum length, as
                // typing does.
                name->selectAll();
                name->insert(typed);
            }
            QWidget *page = nullptr;
            ASSERT_FALSE(dlg.moAddInPageList().isEmpty());
            dlg.moAddInPageList().first().page->GetWindow(&page);
            page->findChild<QLineEdit *>(QStringLiteral("format"))->setText(QStringLiteral("PDF"));
            dlg.accept();
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        });
        node->meOnStdCmd(AdminNode::scOpen, nullptr);
        return shown;
    };
    // Opened and saved twice, because the first OK could store a cut name that would show only on
    // the next opening.
    EXPECT_EQ(okWith(QString()), longer);
    EXPECT_EQ(nameStored(), longer);
    EXPECT_EQ(okWith(QString()), longer);
    EXPECT_EQ(nameStored(), longer);
    okWith(QStringLiteral("Convert"));
    EXPECT_EQ(nameStored(), QStringLiteral("Convert"));
    // The returned text is the old name, "Convert". The 258 characters typed over it lose their
    // last 3, which leaves the 255 checked next.
    EXPECT_EQ(okWith(QString(258, QLatin1Char('n'))), QStringLiteral("Convert"));
    EXPECT_EQ(nameStored(), QString(255, QLatin1Char('n')));
    EXPECT_TRUE(messages(prompter).isEmpty()) << messages(prompter).join(u'|').toStdString();
}

// Runs the shared check on the vault that the test world sets up; the test after it does the same
// with PostgreSQL.
TEST_F(TaskWizard, ALongerStoredNameStaysWholeThroughOK)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    storeAddIns(vault);
    longerStoredNameStaysWhole(*prompter, vault, dir);
}

// The same on a vault whose database is on a private PostgreSQL server.
TEST_F(TaskWizard, ALongerStoredNameStaysWholeThroughOKOnPostgres)
{
    // A machine without PostgreSQL skips the test. Once the programs are found, a server that does
    // not start is a failure and not a reason to skip.
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    ASSERT_FALSE(server.isEmpty()) << error.toStdString();
    const QString name = QStringLiteral("PgTaskName");
    ASSERT_TRUE(seedVaultsOn(R"({ "vault": "PgTaskName", "database": "PgTaskNameDb", "login": "pg_owner", %SERVER%
                 "users": [ { "login": "Admin", "rights": [134217728, 8388608] } ] })",
                             server, QStringLiteral("pgtaskname"), QStringLiteral("pg-owner-pw"), &error))
        << error.toStdString();
    vk::ServerState &state = daemon.state();
    // The two lists run in parallel: the first value belongs to "Server", the second to
    // "SQLDbName", and so on to "Description". Adding a name without its value would shift the
    // rest.
    ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\PgTaskName"),
                             {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                              QStringLiteral("VaultID"), QStringLiteral("Description")},
                             {server, QStringLiteral("PgTaskNameDb"), QStringLiteral("PgTaskNameDb"),
                              QStringLiteral("7D2A4E3C-9F5B-4C80-AEBD-3B4A5F6E7D8C"), name}),
              S_OK);
    // Login and password repeat those given to seedVaultsOn above; the vault server hands them out
    // for the database, so the two places must agree.
    ASSERT_EQ(state.setSqlLogin(name, QStringLiteral("pg_owner"), QStringLiteral("pg-owner-pw")), S_OK);
    // The admin password has to be kAdminPassword, because storeAddIns makes the vault client
    // accept that one.
    ASSERT_EQ(state.setLogin(name, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {name});
    ASSERT_EQ(vaults.size(), 1);
    VaultInfo *vault = vaults.first();
    ASSERT_TRUE(vault);
    // Makes sure that the login brought back the address of the database server, without which the
    // test would say nothing about PostgreSQL.
    ASSERT_FALSE(vault->m_databaseServer.isEmpty());
    storeAddIns(vault);
    longerStoredNameStaysWhole(*prompter, vault, dir);
}
