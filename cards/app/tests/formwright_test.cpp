// The card editor's start-up, login, card windows, recent cards, directed
// calls and drops, against the seeded test vault (archive server in this
// process) and, for the directed calls, a private D-Bus.

#include "cards/app/errorinfo.h"
#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/app/webcardhook.h"
#include "cards/design/cardsurface.h"
#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/imagemgr.h"
#include "cards/design/propcard.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "platform/com.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/infra/settings.h"
#include "shared/ui/ovdesktop.h"
#include "testsupport/helppress.h"
#include "testsupport/privatebus.h"
#include "testsupport/testenv.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// Runs the card editor inside the test process and checks what it leaves behind in its windows,
// the registry, the vault and the bus. The first tests call helpers directly; the fixture tests
// build a CFormwrightApp, hand InitInstance a command line and then follow the main frame to its
// card windows, documents and views. State is shared through gAppState(), the registry and a queue
// of scripted prompt answers. An answer has to be queued before the call that raises its dialog. A
// test that names a card by id needs a database in gAppState().db before it can look the id up.
QString formwrightKey() { return hs::productRootKey() + QStringLiteral("\\Formwright"); }

// An ASSERT that fails in here leaves this helper, not the calling test, which then goes on with
// the value as it was. The failure is still recorded against that test.
void setDword(const QString &path, const QString &name, DWORD value)
{
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, true));
    ASSERT_TRUE(key.mbSetDword(name, value));
}

// A key that does not open is passed over, and the result of the delete is not checked, so this
// can be called whether or not the value exists.
void removeValue(const QString &path, const QString &name)
{
    Registry key;
    if (key.mbOpen(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, false))
        key.mbDeleteValue(name);
}

TEST(FormwrightSettings, SnapSizeAndWebCards)
{
    const QString misc = hs::productRootKey() + QStringLiteral("\\Card Editor\\Misc");
    // The value has to be gone for the first read to show the default of 6. It is removed again
    // after the table, so that the last stored row does not become the snap size of a later test.
    removeValue(misc, QStringLiteral("SnapSize"));
    EXPECT_EQ(CFormwrightApp::siReadSnapSize(), 6);
    const struct
    {
        // The size keeps its sign while its magnitude is held between 1 and 50: 1000 reads as 50,
        // -1000000 as -50, and 0 becomes 1. The registry holds an unsigned DWORD, so -8 is stored
        // as 0xFFFFFFF8 and must come back signed. INT32_MIN is in the table because it has no
        // positive counterpart in 32 bits, so negating it before the limit is applied would
        // overflow.
        std::int32_t stored;
        int read;
    } rows[] = {{8, 8}, {-8, -8}, {0, 1}, {1000, 50}, {-1000000, -50}, {INT32_MIN, -50}};
    for (const auto &row : rows) {
        setDword(misc, QStringLiteral("SnapSize"), DWORD(row.stored));
        EXPECT_EQ(CFormwrightApp::siReadSnapSize(), row.read) << row.stored;
    }
    removeValue(misc, QStringLiteral("SnapSize"));

    // A missing value and 1 both mean on; 0 turns web cards off. The test ends with 1 stored,
    // which reads the same as no value.
    removeValue(formwrightKey(), QStringLiteral("EnableWebDataCards"));
    EXPECT_TRUE(CFormwrightApp::sbReadWebDataCards());
    setDword(formwrightKey(), QStringLiteral("EnableWebDataCards"), 0);
    EXPECT_FALSE(CFormwrightApp::sbReadWebDataCards());
    setDword(formwrightKey(), QStringLiteral("EnableWebDataCards"), 1);
    EXPECT_TRUE(CFormwrightApp::sbReadWebDataCards());
}

TEST(FormwrightErrors, ErrorInfoCarriesItsDescription)
{
    // The empty text is a case of its own: GetDescription must still answer S_OK. A null and an
    // empty QString compare equal, so either form of the description passes.
    for (const QString &text : {QStringLiteral("Card not found."), QString()}) {
        ComPtr<IErrorInfo> info = ComPtr<IErrorInfo>::adopt(gpoCreateErrorInfo(text));
        ASSERT_TRUE(info);
        BStr description;
        ASSERT_EQ(info->GetDescription(&description), S_OK);
        EXPECT_EQ(description.toString(), text);
    }
}

TEST(FormwrightMessages, SilentBoxesGetTheNegativeAnswer)
{
    // No answer is queued, because a silent application must decide without asking. The empty
    // record list at the end shows that none of the four boxes reached the prompter.
    alertpane::ScriptedScope prompter;
    CFormwrightApp app;
    app.mvSetSilent(true);
    // Each set of buttons has its own silent answer, the one that does least: No for Yes/No,
    // Ignore for Abort/Retry/Ignore, and Cancel where Yes/No/Cancel offers it. A box with OK alone
    // answers OK.
    EXPECT_EQ(app.DoMessageBox(QStringLiteral("Sure?"), MB_YESNO), IDNO);
    EXPECT_EQ(app.DoMessageBox(QStringLiteral("Done."), MB_OK), IDOK);
    EXPECT_EQ(app.DoMessageBox(QStringLiteral("Retry?"), MB_ABORTRETRYIGNORE), IDIGNORE);
    EXPECT_EQ(app.DoMessageBox(QStringLiteral("Save?"), MB_YESNOCANCEL), IDCANCEL);
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST(FormwrightFrame, TooltipsAndDrops)
{
    // A leading U+00A4 marks a tip with a title. The text up to the line break becomes the bold
    // title and the rest the body, with the menu ampersand dropped, so "Body &text" shows as "Body
    // text".
    const QString titled = gsToolTipHtml(QString(QChar(0x00A4)) + QStringLiteral("Title\nBody &text"));
    EXPECT_TRUE(titled.contains(QStringLiteral("<b>Title</b>")));
    EXPECT_TRUE(titled.contains(QStringLiteral("220")));
    EXPECT_TRUE(titled.contains(QStringLiteral("Body text")));
    EXPECT_EQ(gsToolTipHtml(QStringLiteral("Plain &tip")), QStringLiteral("Plain tip"));
    // Without a line break there is no title to split off, and the text comes back unchanged with
    // its mark still in front.
    EXPECT_EQ(gsToolTipHtml(QString(QChar(0x00A4)) + QStringLiteral("No break")),
              QString(QChar(0x00A4)) + QStringLiteral("No break"));

    const QString card = QString::fromLatin1(kCardDropFormat);
    const QString own = QString::fromLatin1(kVaultDropFormatPrefix) + QStringLiteral("CardVault");
    const QString other = QString::fromLatin1(kVaultDropFormatPrefix) + QStringLiteral("Elsewhere");
    // A drop needs the card format and also the format that carries the name of the open vault.
    // The same card from "Elsewhere" is refused, and so is a vault format without a card. With an
    // empty vault name the card format alone is enough.
    EXPECT_TRUE(gbCardDropAcceptable({card, own}, QStringLiteral("CardVault")));
    EXPECT_FALSE(gbCardDropAcceptable({card, other}, QStringLiteral("CardVault")));
    EXPECT_FALSE(gbCardDropAcceptable({own}, QStringLiteral("CardVault")));
    EXPECT_TRUE(gbCardDropAcceptable({card}, QString()));

    const Guid vault = Guid::create();
    // The block is 16 bytes of vault id, a 4-byte little-endian count, then 4 bytes for each card
    // id. With a count of 2 it must be 16 + 4 + 8 = 28 bytes long.
    QByteArray block = vault.toBytes();
    const char counts[] = {2, 0, 0, 0, 7, 0, 0, 0};
    block.append(counts, 8); // count 2 but one id: 24 bytes
    Guid read;
    QList<long> ids;
    EXPECT_FALSE(gbDecodeCardDrop(block, read, ids));
    // The first id, 7, is present in the short block, yet a refused block must hand out no ids.
    EXPECT_TRUE(ids.isEmpty());
    // 19 bytes end inside the count field, which takes up bytes 16 to 19, so the count itself
    // cannot be read.
    EXPECT_FALSE(gbDecodeCardDrop(block.left(19), read, ids));
    // The bytes 9, 0, 0, 0 are the second id and bring the block to the 28 bytes that its count
    // asks for.
    block.append(char(9)).append(3, '\0');
    ASSERT_TRUE(gbDecodeCardDrop(block, read, ids));
    EXPECT_EQ(read, vault);
    EXPECT_EQ(ids, (QList<long> {7, 9}));
    // A count whose byte size wraps in 32 bits is still too long.
    QByteArray huge = vault.toBytes();
    // The length is passed because the literal contains zero bytes, which would otherwise end it
    // at once. Read as little-endian the count is 0x40000000; times 4 that is 2^32, which is 0 in
    // 32 bits, so a size check done in 32 bits would accept this 28-byte block.
    huge.append("\x00\x00\x00\x40", 4);
    huge.append(QByteArray(8, '\0'));
    EXPECT_FALSE(gbDecodeCardDrop(huge, read, ids));
}

// Adds a prompt script and a card lookup to the shared editor world. GoogleTest makes a new
// fixture for each test, so queued answers and prompt records do not carry over from one test to
// the next.
class Formwright : public EditorWorld
{
protected:
    // Looks up "Part Card" as a file card through the database that is current at the time. No
    // database, no procedure manager and a failed lookup all give 0, so callers that build a
    // command line from the id check for 0 first.
    long cardId()
    {
        Db *db = gpoGetDb();
        SpCard *cards = db && db->mpoGetSp() ? db->mpoGetSp()->mpoGetSp<SpCard>() : nullptr;
        long id = 0;
        if (!cards || cards->mhCardExists(QStringLiteral("Part Card"), CardType_File, 2, &id) != S_OK)
            return 0;
        return id;
    }

    // As a fixture member it outlives the application objects, which are locals of the test
    // bodies, so a prompt raised while an application is being destroyed still meets the script.
    alertpane::ScriptedScope m_prompts;
};

TEST_F(Formwright, OneRegisteredVaultStartsWithoutTheSelectionDialog)
{
    CFormwrightApp app;
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright"))));
    EXPECT_EQ(app.moGetVaultName(), kVault);
    ASSERT_NE(app.mpoGetDb(), nullptr);
    EXPECT_TRUE(app.mbVerifyLogin());
    for (const alertpane::PromptRecord &r : m_prompts->records())
        EXPECT_NE(r.dialogName, QStringLiteral("SelectFileVaultDlg"));
    // The normal start opens a new untitled card.
    ASSERT_NE(app.mpoGetMainFrame(), nullptr);
    ASSERT_EQ(app.mpoGetMainFrame()->moCardFrames().size(), 1);
    EXPECT_EQ(app.mpoGetMainFrame()->moCardFrames().first()->windowTitle(), QStringLiteral("Card Editor1"));
    EXPECT_TRUE(app.mpoGetMainFrame()->isVisible());
    EXPECT_EQ(app.ExitInstance(0), 0);
}

TEST_F(Formwright, VaultSelectionWithSeveralVaultsAndALoginThatIsCancelled)
{
    // A second registered vault: the dialog lists both, sorted.
    SettingsLight settings;
    Registry entry;
    const QString serverValue = QStringLiteral("ServerLoc");
    ASSERT_TRUE(settings.mbOpenVaultKey(kVault, entry, &serverValue, false,
                                        SettingsLight::UserListFirst | SettingsLight::ReadAccess));
    Registry second;
    ASSERT_TRUE(
        settings.mbOpenVaultKey(QStringLiteral("aaa Vault"), second, nullptr, true,
                                SettingsLight::UserListOnly | SettingsLight::WriteAccess | SettingsLight::ReadAccess));
    second.mbSetString(serverValue, QStringLiteral("127.0.0.1"));

    QStringList listed;
    hs::test::HelpPress help;
    QString title;
    // The callback runs while the dialog is up and fills the locals above by reference, so they
    // must be declared before the start that triggers it. If the combo is not found, the list
    // stays empty and the comparison below fails instead of the test crashing.
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        auto *list = dialog.findChild<QComboBox *>();
        for (int i = 0; list && i < list->count(); ++i)
            listed.append(list->itemText(i));
        dialog.show();
        title = dialog.windowTitle();
        help = hs::test::pressHelp(&dialog);
    });
    CFormwrightApp app;
    EXPECT_FALSE(app.InitInstance(CommandLine(QStringLiteral("Formwright"))));
    // In plain character order "CardVault" would come before "aaa Vault", because capitals precede
    // small letters. The expected order therefore also shows that the sorting ignores case.
    EXPECT_EQ(listed, (QStringList {QStringLiteral("aaa Vault"), kVault}));
    // F1 and Help in the dialog open its page, whose title names it.
    const QString page = hs::test::installedHelp() + QStringLiteral("/Formwright/SelectFileVault.html");
    EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
    EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), title))
        << hs::test::helpPageTitle(page).toStdString() << " / " << title.toStdString();
    EXPECT_EQ(app.mpoGetDb(), nullptr);

    // A vault named on the command line that cannot log in ends the start.
    CFormwrightApp other;
    // The answer is for the message about the failed login and must be queued first. The quotes in
    // the command line keep the vault name, which contains a space, together as one argument.
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(other.InitInstance(CommandLine(QStringLiteral("Formwright \"aaa Vault\""))));
    EXPECT_EQ(other.mpoGetDb(), nullptr);
}

TEST_F(Formwright, SerialModeEndsWithoutAWindow)
{
    CFormwrightApp app;
    // False is the regular result here, not an error: the serial number run has done its work
    // inside InitInstance and there is no message loop to enter. ExitInstance still answers 0.
    EXPECT_FALSE(app.InitInstance(CommandLine(QStringLiteral("Formwright /serno CardVault"))));
    EXPECT_EQ(app.ExitInstance(0), 0);
    EXPECT_EQ(app.mpoGetMainFrame(), nullptr);
    // Having no main frame does not rule out some other window, so the visible state of every
    // top-level widget is checked as well.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();

    // The program itself.
    QProcess program;
    program.start(QStringLiteral(HS_BIN_DIR "/Formwright"), {QStringLiteral("/serno"), kVault});
    // This is false both when the program never started and when it is still running after 30
    // seconds. The exit status is checked before the code because a crashed process has no
    // meaningful exit code.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(Formwright, EditCardOpensTheCardOnceAndKeepsItsRecentEntryOnTop)
{
    CFormwrightApp app;
    // The card id is read with a login of its own first.
    {
        // The id goes into the command line, so it must be known before InitInstance runs. The
        // inner block drops the local reference and leaves gAppState() holding the login until the
        // lookup is done; clearing it afterwards makes the application log in by itself.
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        ASSERT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
        gAppState().db = db;
    }
    const long id = cardId();
    gAppState().db = RefPtr<Db>();
    ASSERT_NE(id, 0);

    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))));
    CMainFrame *frame = app.mpoGetMainFrame();
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    CChildFrame *card = frame->moCardFrames().first();
    EXPECT_EQ(card->mpoGetDocument()->moCard().moGetName(), QStringLiteral("Part Card"));
    EXPECT_FALSE(card->mpoGetSurface()->moViews().empty());
    EXPECT_FALSE(card->mpoGetDocument()->IsModified());

    // A second card in the list, then the first again: one window, and the
    // first card is the newest entry.
    app.mvAddToRecentCards(id + 100, 1, QStringLiteral("Other"));
    EXPECT_EQ(app.recentCards().moNewest(1).front().name, QStringLiteral("Other"));
    app.mvOpenCard(id, 2);
    EXPECT_EQ(frame->moCardFrames().size(), 1);
    EXPECT_EQ(frame->mdiArea()->activeSubWindow(), card);
    EXPECT_EQ(app.recentCards().moNewest(1).front().cardId, id);
    // Part Card has been opened twice and "Other" added once, yet there are two entries: reopening
    // moves the existing row to the top and does not add another.
    EXPECT_EQ(frame->startPage()->entries().GetCount(), 2);

    // A card that is gone opens nothing and its entry goes.
    m_prompts->pushAnswer(IDOK);
    app.mvOpenCard(id + 100, 1);
    EXPECT_EQ(frame->moCardFrames().size(), 1);
    // Loading again before counting checks the list as it was stored, not just the copy in memory.
    // The one row left is Part Card.
    ASSERT_TRUE(app.recentCards().mbLoad(kVault));
    EXPECT_EQ(app.recentCards().rows().size(), 1u);

    // Six card files and six vault cards: the File menu shows six, the start
    // page seven.
    MruRowList stored;
    ASSERT_TRUE(stored.mbLoad(kVault));
    // The times alternate, so that files and vault cards mix when sorted: f0 has 100, Card 0 has
    // 101, f1 has 102, and so on up to f5 with 110 and Card 5 with 111. No two of the twelve tie.
    for (int i = 0; i < 6; ++i) {
        MruRow file, vaultCard;
        file.name = QStringLiteral("/cards/f%1.crd").arg(i);
        file.time = 100 + 2 * i;
        vaultCard.cardId = 1000 + i;
        vaultCard.folderId = 1;
        vaultCard.name = QStringLiteral("Card %1").arg(i);
        vaultCard.time = 101 + 2 * i;
        stored.mvInsert(file);
        stored.mvInsert(vaultCard);
    }
    ASSERT_TRUE(stored.mbSave());
    QMenu fileMenu;
    fileMenu.addAction(QStringLiteral("Exit"));
    app.mvOnFileMenuPopup(&fileMenu);
    int entries = 0;
    // Recent entries carry command numbers from 109 upwards in their action data. "Exit" has no
    // data, which reads as 0, so it is not counted.
    for (QAction *a : fileMenu.actions())
        entries += a->data().toInt() >= 109 ? 1 : 0;
    EXPECT_EQ(entries, 6);
    EXPECT_EQ(frame->startPage()->entries().GetCount(), 7);

    // Recent entry 109 with an empty vault name does nothing.
    const QString vault = gAppState().vaultName;
    // The name is cleared just for this one call and put back at once, because the application is
    // still running and shares this state.
    gAppState().vaultName.clear();
    app.mvOnOpenRecentCard(109);
    gAppState().vaultName = vault;
    EXPECT_EQ(frame->moCardFrames().size(), 1);
}

// The toolbars drive the active card: the tools are checked as they become
// current, cut and undo act on the card, and buttons whose commands the
// editor does not have yet stay disabled.
TEST_F(Formwright, ToolbarButtonsDriveTheActiveCard)
{
    CFormwrightApp app;
    {
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        ASSERT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
        gAppState().db = db;
    }
    const long id = cardId();
    gAppState().db = RefPtr<Db>();
    ASSERT_NE(id, 0);
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))));
    CMainFrame *frame = app.mpoGetMainFrame();
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    CFormwrightView *view = frame->mpoActiveView();
    ASSERT_TRUE(view);
    CFormwrightDoc *doc = view->mpoGetDocument();
    const int controls = doc->miCountControls();
    ASSERT_GT(controls, 0);

    // Finds a button by the command number in its action data, so the tests do not depend on the
    // order or the wording of the buttons. The result is null when the bar has no such command.
    auto button = [frame](int bar, int command) -> QAction * {
        for (QAction *a : frame->toolBar(bar)->actions())
            if (a->data().toInt() == command)
                return a;
        return nullptr;
    };
    // Enabled and checked states are worked out when the command UI is updated. The test does this
    // by hand because no event loop is running at this point.
    frame->mvUpdateCommandUI();
    EXPECT_FALSE(button(128, 57635)->isEnabled()); // nothing selected
    EXPECT_TRUE(button(128, 57601)->isEnabled()); // the vault is known
    EXPECT_FALSE(button(149, 32793)->isEnabled());
    EXPECT_FALSE(button(130, 161)->isEnabled()); // a file card is no search form
    EXPECT_TRUE(button(130, 32782)->isChecked());

    QAction *staticText = button(130, 32781);
    ASSERT_TRUE(staticText && staticText->isEnabled());
    // Triggering the action changes the view's tool and also moves the check mark, with no further
    // call to mvUpdateCommandUI.
    staticText->trigger();
    EXPECT_EQ(view->miCurrentTool(), 32781);
    EXPECT_TRUE(staticText->isChecked());
    EXPECT_FALSE(button(130, 32782)->isChecked());
    button(130, 32782)->trigger();
    EXPECT_EQ(view->miCurrentTool(), CFormwrightView::kMoveResizeTool);

    // A quick click with a tool inserts the control; once the click is
    // handled the buttons follow: the new control can be cut, the insert
    // undone, and the tool is back to moving and sizing.
    staticText->trigger();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    // The buttons are refreshed after the click has been handled, so pending events must run
    // before their states are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->miCountControls(), controls + 1);
    EXPECT_TRUE(button(128, 57635)->isEnabled());
    EXPECT_TRUE(button(128, 57643)->isEnabled());
    EXPECT_TRUE(button(130, 32782)->isChecked());
    // The insert is taken back so that the cut below starts from the original count.
    view->mbOnEditUndo();
    ASSERT_EQ(doc->miCountControls(), controls);

    view->mvOnEditSelectAll();
    frame->mvUpdateCommandUI();
    QAction *cut = button(128, 57635);
    ASSERT_TRUE(cut->isEnabled());
    cut->trigger();
    // Cut is expected to remove something, not necessarily every control, so the count is merely
    // compared with the one before. A single undo must then bring the full count back.
    EXPECT_LT(doc->miCountControls(), controls);
    QAction *undo = button(128, 57643);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(doc->miCountControls(), controls);
}

// The card page's web button runs the program's web card editor on the
// card, and is offered only for file cards while web data cards are on.
TEST_F(Formwright, TheCardPagesWebButtonOpensTheWebCardEditor)
{
    std::vector<CFormwrightDoc *> edited;
    // The hook is global and its lambda refers to a local vector, so it must not stay registered
    // after this test.
    gvSetWebCardEditor([&edited](QWidget *, CFormwrightDoc &doc) { edited.push_back(&doc); });
    // Locals are destroyed in reverse order: the application first, then this guard, then the
    // vector. The hook is thus cleared while the vector still exists, also when an ASSERT leaves
    // the test early.
    struct Unregister
    {
        ~Unregister() { gvSetWebCardEditor(nullptr); }
    } unregister;
    CFormwrightApp app;
    {
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        ASSERT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
        gAppState().db = db;
    }
    const long id = cardId();
    gAppState().db = RefPtr<Db>();
    ASSERT_NE(id, 0);
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))));
    CMainFrame *frame = app.mpoGetMainFrame();
    CFormwrightView *view = frame->mpoActiveView();
    ASSERT_TRUE(view);
    PropertiesBar *bar = frame->mpoPropertiesBar();
    // The bar is given its view before the page is fetched, so that the page has a card to load
    // from. The cast is unchecked and relies on page 185 being the card page.
    bar->mvSetView(view);
    auto *page = static_cast<PropCard *>(bar->mpoFindPage(185));
    ASSERT_TRUE(page);
    auto *web = findControlAs<QPushButton>(page, PropCard::IDC_CONFIGURE_WEB);
    ASSERT_TRUE(web);

    const bool wasOn = gAppState().webDataCards;
    gAppState().webDataCards = true;
    // The button's visibility is decided when the page loads, so each change of the flag needs a
    // reload. isHidden reports whether the button itself was hidden, and does not depend on
    // whether the bar around it is on screen.
    page->mvLoadFromCard();
    EXPECT_FALSE(web->isHidden());
    EXPECT_EQ(web->text(), QStringLiteral("Configure card for web"));
    web->click();
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited.front(), view->mpoGetDocument());

    gAppState().webDataCards = false;
    page->mvLoadFromCard();
    EXPECT_TRUE(web->isHidden());
    gAppState().webDataCards = wasOn;
}

// "<New Column Set>", the last entry of a search form's result column set
// combo, runs the column-set editor of the column-set module (loaded from
// the installation folder): a saved set is added and chosen; a cancel, a
// user without the right to add column sets, or a missing module library
// leaves "<Default Columns>".
TEST_F(Formwright, ANewResultColumnSetIsMadeFromTheCardPage)
{
    CFormwrightApp app;
    RefPtr<Db> admin(new Db);
    admin->mvSetLogin(QStringLiteral("Admin"));
    admin->mvSetPassword(kAdminPassword);
    ASSERT_EQ(admin->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
    gAppState().db = admin;
    const long id = cardId();
    gAppState().db = RefPtr<Db>();
    ASSERT_NE(id, 0);
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))));
    CMainFrame *frame = app.mpoGetMainFrame();
    CFormwrightView *view = frame->mpoActiveView();
    ASSERT_TRUE(view);
    CFormwrightDoc *doc = view->mpoGetDocument();
    PropertiesBar *bar = frame->mpoPropertiesBar();
    bar->mvSetView(view);
    auto *page = static_cast<PropCard *>(bar->mpoFindPage(185));
    ASSERT_TRUE(page);
    page->mvLoadFromCard();

    // A search form that lists items shows the combo.
    auto *type = findControlAs<QComboBox>(page, PropCard::IDC_TYPE);
    type->setCurrentIndex(3);
    // setCurrentIndex alone does not emit activated, which Qt reserves for a choice made by the
    // user. The test emits it so that the page reacts; the result type and column set combos below
    // are handled the same way.
    emit type->activated(3);
    auto *resultType = findControlAs<QComboBox>(page, PropCard::IDC_RESULT_TYPE);
    const int items = resultType->findData(QVariant(3));
    resultType->setCurrentIndex(items);
    emit resultType->activated(items);
    auto *sets = findControlAs<QComboBox>(page, PropCard::IDC_RESULT_SET);
    ASSERT_TRUE(sets);
    ASSERT_FALSE(sets->isHidden());
    const QString defaults = QStringLiteral("<Default Columns>");
    const QString newSet = QStringLiteral("<New Column Set>");
    // Picks the last entry as a user would. Its data is -1, which sets it apart from the id of a
    // stored set. An ASSERT that fails in here ends the lambda and not the test.
    auto chooseNew = [&] {
        const int last = sets->count() - 1;
        ASSERT_GT(last, 0);
        EXPECT_EQ(sets->itemText(last), newSet);
        EXPECT_EQ(sets->itemData(last).toInt(), -1);
        sets->setCurrentIndex(last);
        emit sets->activated(last);
    };
    // Searches the messages recorded since the last clearRecords, which is why the later steps
    // clear the records before they act.
    auto shown = [&](const QString &text) {
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (r.kind == alertpane::PromptRecord::Kind::Message && r.text.contains(text))
                return true;
        return false;
    };

    // Cancelled in the editor.
    doc->moInfo().mlResultColumnSetID = 5;
    m_prompts->pushModalAnswer(QDialog::Rejected);
    chooseNew();
    EXPECT_EQ(m_prompts->pendingAnswers(), 0);
    EXPECT_EQ(sets->currentText(), defaults);
    EXPECT_EQ(doc->moInfo().mlResultColumnSetID, 0);

    // Saved: a search result set of the vault, chosen in the combo, which
    // still ends with "<New Column Set>".
    const QString name = QStringLiteral("Part Search Columns");
    m_prompts->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        auto *edit = findControlAs<QLineEdit>(&dialog, 1154);
        ASSERT_TRUE(edit);
        edit->setText(name);
        auto *ok = findControlAs<QPushButton>(&dialog, 1);
        ASSERT_TRUE(ok);
        ok->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    // Cleared so that the modified flag checked below can be put down to choosing the new set.
    doc->SetModifiedFlag(false);
    chooseNew();
    EXPECT_EQ(m_prompts->pendingAnswers(), 0);
    SpColumns *columns = admin->mpoGetSp()->mpoGetSp<SpColumns>();
    long saved = 0;
    // The id is read back from the vault by name, independently of the combo, and then compared
    // with the combo and with the card.
    ASSERT_EQ(columns->mhGetColumnSetID(SpStr(name), saved), S_OK);
    ASSERT_NE(saved, 0);
    Lst<ColumnSet *> stored;
    ASSERT_EQ(columns->mhGetColumnSets(stored, saved), S_OK);
    ASSERT_EQ(stored.GetCount(), 1);
    EXPECT_EQ(stored.GetHead()->meKind, 1);
    // The list holds plain pointers, and the sets that were filled into it are deleted here by the
    // caller.
    for (ColumnSet *set : stored)
        delete set;
    EXPECT_EQ(sets->currentText(), name);
    EXPECT_EQ(sets->currentData().toInt(), saved);
    EXPECT_EQ(sets->itemText(sets->count() - 1), newSet);
    EXPECT_EQ(doc->moInfo().mlResultColumnSetID, saved);
    EXPECT_TRUE(doc->IsModified());

    // A user without the right is told so; the editor does not open.
    RefPtr<Db> jane(new Db);
    jane->mvSetLogin(QStringLiteral("jane"));
    jane->mvSetPassword(kJanePassword);
    ASSERT_EQ(jane->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
    // The right is checked against the login that is current when the entry is chosen, so jane is
    // swapped in for that one call and the administrator put back directly after it.
    gAppState().db = jane;
    m_prompts->clearRecords();
    m_prompts->pushAnswer(IDOK);
    chooseNew();
    gAppState().db = admin;
    EXPECT_TRUE(shown(QStringLiteral("You do not have permission to add new columns.\nAsk the system administrator "
                                     "to grant you the permission \nusing the administration tool.")));
    // No dialog was recorded, so the right is checked before the editor is opened and not when the
    // set is saved.
    for (const alertpane::PromptRecord &r : m_prompts->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Modal);
    EXPECT_EQ(sets->currentText(), defaults);
    EXPECT_EQ(doc->moInfo().mlResultColumnSetID, 0);

    // Without the module's library the message names the file looked for.
    const QString empty = hs::test::freshDir();
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    // The module is looked for in the folder named by Location, so an empty folder stands for a
    // missing library. The value is set back before the results are checked, because it is
    // machine-wide and later tests need the real folder.
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), empty + QLatin1Char('/')));
    m_prompts->clearRecords();
    doc->moInfo().mlResultColumnSetID = int(saved);
    m_prompts->pushAnswer(IDOK);
    chooseNew();
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR "/")));
    EXPECT_TRUE(shown(QStringLiteral("Pillaret.so")));
    EXPECT_EQ(sets->currentText(), defaults);
    EXPECT_EQ(doc->moInfo().mlResultColumnSetID, 0);
}

TEST_F(Formwright, ClosingWhileMinimisedKeepsTheStoredPlacement)
{
    const QString key = formwrightKey() + QStringLiteral("\\MainFrame");
    {
        // Each application has its own block and is destroyed before the next one starts. Closing
        // the frame writes its placement, which the second start reads back.
        CFormwrightApp app;
        ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
        app.mpoGetMainFrame()->setGeometry(40, 50, 700, 500);
        app.mpoGetMainFrame()->close();
    }
    QByteArray stored;
    Registry reg;
    ASSERT_TRUE(reg.mbOpen(HKEY_CURRENT_USER, key, KEY_READ, false));
    ASSERT_TRUE(reg.mbGetBinary(QStringLiteral("MainFrameWnd"), stored));
    ASSERT_EQ(stored.size(), 16);
    {
        CFormwrightApp app;
        ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
        EXPECT_EQ(app.mpoGetMainFrame()->geometry().size(), QSize(700, 500));
        // A different size is set before minimising. If closing a minimised frame did write its
        // placement, the bytes could not match those of the 700 by 500 window.
        app.mpoGetMainFrame()->setGeometry(10, 10, 300, 200);
        app.mpoGetMainFrame()->setWindowState(Qt::WindowMinimized);
        app.mpoGetMainFrame()->close();
    }
    QByteArray after;
    ASSERT_TRUE(reg.mbGetBinary(QStringLiteral("MainFrameWnd"), after));
    EXPECT_EQ(after, stored);
}

TEST_F(Formwright, DirectedCallsOverDBusCreateAndOpenCards)
{
    hs::test::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "no D-Bus daemon";
    // Both ends live in this process as two named connections. The application is told the name of
    // the server one before InitInstance, because the frame registers its service during the
    // start.
    QDBusConnection server = bus.connect(QStringLiteral("formwright-server"));
    QDBusConnection caller = bus.connect(QStringLiteral("formwright-caller"));
    ASSERT_TRUE(server.isConnected());

    CFormwrightApp app;
    app.mvSetBusName(QStringLiteral("formwright-server"));
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
    CMainFrame *frame = app.mpoGetMainFrame();
    ASSERT_TRUE(frame->mbIsRegistered());
    // Later counts are relative to this one, so they do not depend on how many cards the start
    // itself opened.
    const int before = int(frame->moCardFrames().size());

    // The caller lists the running editors and picks one.
    const QStringList names = caller.interface()->registeredServiceNames().value();
    QStringList editors;
    for (const QString &n : names)
        if (n.startsWith(QString::fromLatin1(kServicePrefix)))
            editors.append(n);
    ASSERT_EQ(editors, QStringList {frame->moServiceName()});

    // The RunningInstances value names the instance; a new-card request
    // reads its name beside it.
    Registry instances;
    ASSERT_TRUE(instances.mbOpen(HKEY_CURRENT_USER, formwrightKey() + QStringLiteral("\\RunningInstances"),
                                 KEY_ALL_ACCESS, false));
    QString record;
    ASSERT_TRUE(instances.mbGetString(frame->moServiceName(), record));
    EXPECT_TRUE(record.endsWith(QStringLiteral("_CardVault")));
    // The value name is an underscore, the service name, another underscore and the request
    // number. NewCard with the arguments 3 and 1 therefore makes a card of type 3 and takes its
    // name from the value ending in "_1"; number 99 further down has no such value.
    ASSERT_TRUE(
        instances.mbSetString(QStringLiteral("_%1_1").arg(frame->moServiceName()), QStringLiteral("Requested")));

    // The service answers on this same thread, so a blocking call would wait for a reply that
    // nobody could send. The call is made asynchronously and events are processed for up to 20
    // seconds. An error, a timeout or a reply of another type gives -1.
    const auto call = [&](const QString &method, const QList<QVariant> &args) {
        QDBusMessage message = QDBusMessage::createMethodCall(editors.first(), QString::fromLatin1(kServicePath),
                                                              QString::fromLatin1(kServiceInterface), method);
        message.setArguments(args);
        QDBusPendingCallWatcher watcher(caller.asyncCall(message));
        QElapsedTimer timer;
        timer.start();
        while (!watcher.isFinished() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QDBusPendingReply<int> reply = watcher;
        return reply.isValid() ? reply.value() : -1;
    };
    EXPECT_EQ(call(QStringLiteral("NewCard"), {3, 1}), kNewCardAnswer);
    ASSERT_EQ(frame->moCardFrames().size(), before + 1);
    EXPECT_EQ(frame->moCardFrames().last()->mpoGetDocument()->moCard().moGetName(), QStringLiteral("Requested"));
    EXPECT_EQ(frame->moCardFrames().last()->mpoGetDocument()->moCard().meGetType(), CardType(3));

    // A request without its value makes a card with an empty name (which
    // the document then names).
    EXPECT_EQ(frame->miOnNewCardRequest(0, 99), kNewCardAnswer);
    EXPECT_EQ(frame->moCardFrames().size(), before + 2);

    // No separate login is needed for the lookup here, as the application started above has a
    // database open.
    EXPECT_EQ(call(QStringLiteral("OpenCard"), {int(cardId())}), kOpenCardAnswer);
    EXPECT_EQ(frame->moCardFrames().size(), before + 3);

    // The record goes with the frame.
    app.ExitInstance(0);
    // The key is opened without being created, so it must still exist: the frame takes away its
    // own value and leaves the key.
    Registry after;
    ASSERT_TRUE(
        after.mbOpen(HKEY_CURRENT_USER, formwrightKey() + QStringLiteral("\\RunningInstances"), KEY_READ, false));
    EXPECT_FALSE(after.mbHasValue(editors.first()));
}

TEST_F(Formwright, CardImagesComeFromTheVaultsSystemFiles)
{
    RefPtr<Db> db(new Db);
    db->mvSetLogin(QStringLiteral("Admin"));
    db->mvSetPassword(kAdminPassword);
    ASSERT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
    // The sides differ in length, so a width and height returned the wrong way round would be
    // noticed.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    {
        // The handler works through a pointer to the catalog, so the catalog is declared first and
        // destroyed last. Both are gone before the image manager reads the file.
        ASSysFileCatalogQuerion catalog(db->mpoGetSp());
        ASFileHandler handler(&catalog, kVault, QString(), 0);
        ASSERT_EQ(handler.mhSetVault(kVault), S_OK);
        std::int32_t id = 0;
        ASSERT_EQ(handler.mhAddFileFromBuffer(QStringLiteral("Logo.png"), 0, true, png.constData(), png.size(), &id),
                  S_OK);
    }
    QTemporaryDir cache;
    ImageMgr images;
    // A new temporary folder means that no copy from an earlier run can answer, and the picture
    // has to come from the vault.
    images.mvSetCacheRoot(cache.path());
    QStringList names;
    ASSERT_TRUE(images.mbGetImageNames(names, kVault, db->mpoGetSp()));
    EXPECT_TRUE(names.contains(QStringLiteral("Logo.png")));
    int width = 0, height = 0;
    // The file was stored as "Logo.png", so the lookup ignores case. The cached copy, however, is
    // named with the spelling that was asked for, in a folder for the vault.
    ASSERT_TRUE(images.mbGetImageSize(QStringLiteral("logo.PNG"), kVault, db->mpoGetSp(), 0, width, height));
    EXPECT_EQ(QSize(width, height), QSize(3, 2));
    EXPECT_TRUE(QFile::exists(cache.path() + QStringLiteral("/images/") + kVault + QStringLiteral("/logo.PNG")));
    // An image the vault does not hold.
    EXPECT_FALSE(images.mbImageExists(QStringLiteral("none.png"), kVault, db->mpoGetSp(), 0));
}

TEST_F(Formwright, ScreenshotOfACardWithItsControls)
{
    CFormwrightApp app;
    {
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        ASSERT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
        gAppState().db = db;
    }
    const long id = cardId();
    gAppState().db = RefPtr<Db>();
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))));
    CMainFrame *frame = app.mpoGetMainFrame();
    frame->resize(900, 600);
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    CChildFrame *card = frame->moCardFrames().first();
    card->move(10, 10);
    // The card's text, tab and date show as widgets on its surface.
    int windows = 0;
    for (CardCtrlView *view : card->mpoGetSurface()->moViews())
        windows += view->mpoGetWnd() ? 1 : 0;
    EXPECT_GE(windows, 3);
    // Runs the event loop for a moment so that pending layout and paint events are handled before
    // the window is grabbed.
    QTest::qWait(50);
    const QImage shot = frame->grab().toImage();
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    ASSERT_TRUE(shot.save(dir.filePath(QStringLiteral("screenshots/formwright-card.png"))));
    // Not a blank window: the card, its controls and the frame's bars.
    QSet<QRgb> colours;
    // Taking every seventh pixel both ways keeps this cheap: at 900 by 600 it makes 129 times 86,
    // or 11094 samples. A blank window would give a single colour, and at least five are required.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
}

} // namespace
