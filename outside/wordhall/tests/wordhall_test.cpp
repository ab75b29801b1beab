// Translated strings with and without a source, the default-file stack,
// control ids, translation of dialogs and menus, anchoring and value checks.
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/com.h"
#include "platform/text.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace {

// Answers "<file>/<language>/<section>/<id>" for ids below 100.
class EchoSource : public wordhall::StringSource
{
public:
    // The unnamed third argument plays no part in the answer. The other four are echoed, so an
    // expected text such as "Helmstead/DE/TS/1" shows exactly which file, language, section and id
    // the caller ended up asking for.
    std::optional<QString> lookup(const QString &file, const QString &language, const QString &, const QString &section,
                                  std::uint32_t id) override
    {
        // Ids from 100 up count as untranslated; the tests use 150 to reach the fallback to the
        // text given in code.
        if (id >= 100)
            return std::nullopt;
        return file + QLatin1Char('/') + language + QLatin1Char('/') + section + QLatin1Char('/') + QString::number(id);
    }
};

// The string source, the language and the default file are set through free functions and outlive
// a test, so they are reset on both sides of each one. The help folder and help opener belong to
// StrWnd; tests that change them put them back themselves.
class WordhallTest : public ::testing::Test
{
protected:
    void SetUp() override { wordhall::reset(); }
    void TearDown() override { wordhall::reset(); }
};

} // namespace

TEST_F(WordhallTest, WithoutSourceTheEnglishDefaultAnswers)
{
    // The third argument is the language and the last one the program's base name, as the two
    // checks at the end show. No string source is set here, so the lookup has nothing to answer
    // from but its default.
    gvInitStrDll(QStringLiteral("TARNWICK"), QStringLiteral("TARNWICK ZEF"), QStringLiteral("GB"),
                 QStringLiteral("/lan/"), QStringLiteral("Helmstead"));
    EXPECT_EQ(TSS_internal(22, QStringLiteral("TS"), QString(), QStringLiteral("Velmora Administration")),
              QStringLiteral("Velmora Administration"));
    EXPECT_EQ(wordhall::language(), QStringLiteral("GB"));
    EXPECT_EQ(wordhall::programBaseName(), QStringLiteral("Helmstead"));
}

TEST_F(WordhallTest, DefaultFileStackAndFallback)
{
    gvInitStrDll(QStringLiteral("TARNWICK"), QStringLiteral("TARNWICK ZEF"), QStringLiteral("DE"),
                 QStringLiteral("/lan/"), QStringLiteral("Helmstead"));
    wordhall::setStringSource(std::make_unique<EchoSource>());

    // An empty file argument means the default file, which is the program's base name as long as
    // nothing has been pushed.
    EXPECT_EQ(TSS_internal(1, QStringLiteral("TS"), QString(), QStringLiteral("x")),
              QStringLiteral("Helmstead/DE/TS/1"));
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    gvPushDefaultFile(QStringLiteral("Workflow"));
    // The file pushed last answers: Workflow, not Peoplex beneath it.
    EXPECT_EQ(TSS_internal(2, QStringLiteral("TS"), QString(), QStringLiteral("x")),
              QStringLiteral("Workflow/DE/TS/2"));
    EXPECT_EQ(TSS_internal(2, QStringLiteral("Menus"), QStringLiteral("Journex"), QStringLiteral("x")),
              QStringLiteral("Journex/DE/Menus/2"))
        << "an explicit file wins over the default";
    gvPopDefaultFile();
    // Popping uncovers the file pushed before it, so pushes and pops have to be paired in reverse
    // order.
    EXPECT_EQ(wordhall::defaultFile(), QStringLiteral("Peoplex"));
    gvPopDefaultFile();
    gvPopDefaultFile(); // unpaired: ignored
    EXPECT_EQ(wordhall::defaultFile(), QStringLiteral("Helmstead"));
    // Id 150 makes the source return no value, which must lead to the caller's own text and not to
    // an empty string.
    EXPECT_EQ(TSS_internal(150, QStringLiteral("TS"), QString(), QStringLiteral("English")), QStringLiteral("English"))
        << "an id the source lacks gives the default";
}

TEST_F(WordhallTest, ControlIdsAndDialogTranslation)
{
    // Here the source is set before gvInitStrDll, in the test above after it. Both orders have to
    // work, so the initialisation must not drop a source that is already in place.
    wordhall::setStringSource(std::make_unique<EchoSource>());
    gvInitStrDll({}, {}, QStringLiteral("FR"), {}, QStringLiteral("Helmstead"));
    QDialog dialog;
    auto *label = new QLabel(QStringLiteral("Name:"), &dialog);
    auto *edit = new QLineEdit(QStringLiteral("typed"), &dialog);
    auto *button = new QPushButton(QStringLiteral("Browse"), &dialog);
    auto *plain = new QLabel(QStringLiteral("no id"), &dialog);
    // The ids pick three cases: 11 has a translation and is a caption, 12 has one too but belongs
    // to an edit field, and 150 has none. The fourth widget gets no id at all.
    setControlId(label, 11);
    setControlId(edit, 12);
    setControlId(button, 150);
    EXPECT_EQ(findControl(&dialog, 12), edit);
    EXPECT_EQ(findControl(&dialog, 13), nullptr);
    // 0 is the answer for a widget without an id, so 0 cannot serve as the id of a real control.
    EXPECT_EQ(controlId(plain), 0);

    StrWnd strWnd;
    // The ids must be set before this call, because the translation happens inside it and finds
    // its texts by id. The dialog name doubles as the string section, hence "UserDlg" in the
    // expected caption.
    ASSERT_TRUE(strWnd.mbInitStrWnd(&dialog, QStringLiteral("UserDlg")));
    EXPECT_EQ(label->text(), QStringLiteral("Helmstead/FR/UserDlg/11"));
    EXPECT_EQ(edit->text(), QStringLiteral("typed")) << "edit contents are not captions";
    EXPECT_EQ(button->text(), QStringLiteral("Browse")) << "no translation: the code's text stays";
    EXPECT_EQ(plain->text(), QStringLiteral("no id"));

    // The result tells whether the control was found, not its new state: disabling an existing
    // control gives true.
    EXPECT_TRUE(strWnd.mbEnableCtrl(12, false));
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(strWnd.mbShowCtrl(99, true)) << "absent control";
}

TEST_F(WordhallTest, TranslateMenuByCommandId)
{
    // No language is set in this test, so the language part of the echoed text is empty and the
    // expected captions hold two slashes in a row.
    wordhall::setStringSource(std::make_unique<EchoSource>());
    QMenu menu;
    QAction *open = menu.addAction(QStringLiteral("Open"));
    // The command id travels in the action's data as an unsigned number. The action "Plain" gets
    // no data and therefore keeps its caption.
    open->setData(7u);
    QMenu *sub = menu.addMenu(QStringLiteral("More"));
    QAction *inner = sub->addAction(QStringLiteral("Inner"));
    inner->setData(8u);
    QAction *noId = menu.addAction(QStringLiteral("Plain"));
    EXPECT_TRUE(gbTranslateMenu(&menu, QStringLiteral("Menus"), QStringLiteral("Helmstead"), false));
    EXPECT_EQ(open->text(), QStringLiteral("Helmstead//Menus/7"));
    // The inner action sits in a submenu, so this holds only if the translation descends into
    // submenus with the same section and file.
    EXPECT_EQ(inner->text(), QStringLiteral("Helmstead//Menus/8"));
    EXPECT_EQ(noId->text(), QStringLiteral("Plain"));
    EXPECT_FALSE(gbTranslateMenu(nullptr, QStringLiteral("Menus"), QString(), false));
}

TEST_F(WordhallTest, AnchoredControlsFollowTheDialog)
{
    QWidget dialog;
    dialog.resize(200, 100);
    // Each control starts at (10, 10) with size 30 x 20. Growing by 50 x 30, anchor 6 (top and
    // right) moves x to 10 + 50 = 60 and keeps the size, while anchor 5 (left, top and right)
    // keeps x and widens to 30 + 50 = 80. Anchor 13 adds the bottom edge without the top, so y
    // becomes 10 + 30 = 40.
    const struct
    {
        int id;
        int anchor;
        QRect after; // after growing the dialog by 50 x 30
    } rows[] = {
        {1, 15, QRect(10, 10, 80, 50)}, // stretches with every edge
        {2, 6, QRect(60, 10, 30, 20)}, // moves with the top right corner
        {3, 12, QRect(60, 40, 30, 20)}, // moves with the bottom right corner
        {4, 5, QRect(10, 10, 80, 20)}, // widens
        {5, 13, QRect(10, 40, 80, 20)}, // widens and moves down
        {6, 3, QRect(10, 10, 30, 20)}, // stays
    };
    StrWnd strWnd;
    for (const auto &row : rows) {
        auto *w = new QWidget(&dialog);
        w->setGeometry(10, 10, 30, 20);
        setControlId(w, row.id);
    }
    // This comes before mvFixCtrl, which needs the dialog to find a control by id and to measure
    // its distances to the edges. The empty name is enough where no text is to be translated.
    strWnd.mbInitStrWnd(&dialog, QString());
    for (const auto &row : rows)
        strWnd.mvFixCtrl(row.id, row.anchor);
    // The anchors must be recorded before this resize, since the growth is measured from the
    // dialog's size at the time of mvFixCtrl.
    dialog.resize(250, 130);
    strWnd.mvUpdateFixedCtrls();
    for (const auto &row : rows)
        EXPECT_EQ(findControl(&dialog, row.id)->geometry(), row.after) << "anchor " << row.anchor;
    // A minimum size larger than the dialog counts as the dialog's size.
    strWnd.mvUpdateFixedCtrls(300, 100);
    // The width counts as max(250, 300) = 300, which is 100 more than the starting 200, so x is 10
    // + 100 = 110. The growth is applied to the recorded place and not to the current one, which
    // would give 60 + 100 = 160. Repeated updates therefore do not add up.
    EXPECT_EQ(findControl(&dialog, 2)->geometry(), QRect(110, 10, 30, 20));
}

TEST_F(WordhallTest, ValueChecksTellTheUser)
{
    // While this scope lives, messages are recorded and answered from the pushed answers, so no
    // box waits for a user.
    alertpane::ScriptedScope prompts;
    QWidget dialog;
    auto *edit = new QLineEdit(&dialog);
    setControlId(edit, 5);
    StrWnd strWnd;
    strWnd.mbInitStrWnd(&dialog, QString());

    int value = -1;
    // The rows cover surrounding blanks (accepted), text that is no number, values just outside
    // both bounds of 1 to 100, and a number too large for a 32-bit int. The value of a refused row
    // is a filler and is not compared.
    const struct
    {
        const char *text;
        bool ok;
        int value;
    } rows[] = {{"42", true, 42}, {" 7 ", true, 7},  {"abc", false, 0},
                {"0", false, 0},  {"101", false, 0}, {"99999999999", false, 0}};
    for (const auto &row : rows) {
        edit->setText(QString::fromLatin1(row.text));
        // One answer is pushed for each message expected, so accepted rows push none.
        if (!row.ok)
            prompts->pushAnswer(IDOK);
        EXPECT_EQ(strWnd.mbGetEditInt(5, 1, 100, true, true, value), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(value, row.value);
        }
    }
    const auto records = prompts->records();
    // Four of the six rows are refused, and each must give exactly one message. The assertion also
    // guards the indexing below.
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].text, QStringLiteral("Please enter a whole number between 1 and 100."));

    QString text;
    edit->setText(QString());
    prompts->pushAnswer(IDOK);
    // A check of 0 turns the refusal of empty text on, as only -1 turns it off; the maximum length
    // is off here.
    EXPECT_FALSE(strWnd.mbGetCtrlText(5, 0, -1, text));
    edit->setText(QStringLiteral("abcdef"));
    prompts->pushAnswer(IDOK);
    // The text has six characters: a maximum of 5 refuses it, and 6 accepts it in the next call,
    // so the limit itself is still allowed. The accepted call needs no pushed answer.
    EXPECT_FALSE(strWnd.mbGetCtrlText(5, -1, 5, text));
    EXPECT_TRUE(strWnd.mbGetCtrlText(5, -1, 6, text));
    EXPECT_EQ(text, QStringLiteral("abcdef"));
}

TEST_F(WordhallTest, HelpOpensThePageOrThrows)
{
    const QString folder = hs::test::freshDir();
    QDir().mkpath(folder + QStringLiteral("/Helmstead"));
    // An empty file will do, because the page is only looked up and its address handed to the
    // replaced opener.
    QFile page(folder + QStringLiteral("/Helmstead/General.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    QList<QUrl> opened;
    StrWnd::mvSetHelpFolder(folder);
    // The opener keeps a reference to the local list, so it has to be replaced before this test
    // returns; the last lines do that. Returning true reports the page as opened.
    StrWnd::mvSetHelpOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    EXPECT_TRUE(StrWnd::mzbShowHelp(nullptr, QStringLiteral("General"), QStringLiteral("Helmstead"), 0));
    ASSERT_EQ(opened.size(), 1);
    // The help file's name becomes a subfolder and the topic the file name:
    // <folder>/Helmstead/General.html.
    EXPECT_EQ(opened[0].toLocalFile(), page.fileName());
    // There is no index page yet, so this call and the next have no substitute to open.
    EXPECT_THROW(StrWnd::mzbShowHelp(nullptr, QStringLiteral("Missing"), QStringLiteral("Helmstead"), 0), ComError);
    EXPECT_THROW(StrWnd::mzbShowHelp(nullptr, QStringLiteral("../General"), QStringLiteral("Helmstead"), 0), ComError);
    // With an index page, a topic without its page (unknown, or known with
    // its file missing) opens the index, and the error names the topic.
    QFile index(folder + QStringLiteral("/index.html"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.close();
    for (const char *topic : {"Missing", "WorkMonitor"}) {
        // Clearing the list for each topic makes the size check below mean that this one call
        // opened exactly one page.
        opened.clear();
        try {
            StrWnd::mzbShowHelp(nullptr, QString::fromLatin1(topic), QStringLiteral("Helmstead"), 0);
            // Reaching this line means nothing was thrown. EXPECT_THROW would not do here, because
            // the error's code and description are checked as well.
            ADD_FAILURE() << "no error for the missing page of " << topic;
        } catch (const ComError &e) {
            EXPECT_EQ(e.error(), HRESULT(0x80070002u));
            EXPECT_TRUE(e.description().contains(QLatin1String(topic))) << qPrintable(e.description());
        }
        ASSERT_EQ(opened.size(), 1) << topic;
        EXPECT_EQ(opened.last().toLocalFile(), index.fileName());
    }
    {
        // Through a Help button the user reads that the page is missing.
        alertpane::ScriptedScope told;
        told->pushAnswer(IDOK);
        // The result is false although the index does open: it reports on the topic asked for, not
        // on whether some page was shown.
        EXPECT_FALSE(StrWnd::mbShowHelpOrTell(nullptr, QStringLiteral("Missing"), QStringLiteral("Helmstead")));
        ASSERT_EQ(told->records().size(), 1);
        EXPECT_TRUE(told->records().first().text.contains(QLatin1String("Helmstead/Missing")))
            << qPrintable(told->records().first().text);
        EXPECT_EQ(opened.last().toLocalFile(), index.fileName());
    }
    // A missing help folder is named in the error and in the message box.
    const QString gone = folder + QStringLiteral("/gone");
    // This folder is never created. It must give a different status from a missing page, so that
    // the two failures can be told apart.
    StrWnd::mvSetHelpFolder(gone);
    try {
        StrWnd::mzbShowHelp(nullptr, QStringLiteral("General"), QStringLiteral("Helmstead"), 0);
        ADD_FAILURE() << "no error for a missing help folder";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), HRESULT(0x80070003u));
        EXPECT_TRUE(e.description().contains(gone)) << qPrintable(e.description());
    }
    alertpane::ScriptedScope prompts;
    prompts->pushAnswer(IDOK);
    EXPECT_FALSE(StrWnd::mbShowHelpOrTell(nullptr, QStringLiteral("General"), QStringLiteral("Helmstead")));
    ASSERT_EQ(prompts->records().size(), 1);
    EXPECT_TRUE(prompts->records().first().text.contains(gone));
    // An empty opener brings back the standard way of opening pages, and an empty folder name the
    // standard help folder.
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QString());
}

// Without a web browser on the desktop, help opens in the program's own
// window: the shipped pages, with their links followed inside it.
TEST_F(WordhallTest, HelpOpensInItsOwnWindowWithoutABrowser)
{
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    const QString empty = hs::test::freshDir();
    // PATH points to an empty folder, so no program that could open a web page is found. The old
    // values are kept above because the environment is shared by the whole process.
    qputenv("PATH", QFile::encodeName(empty)); // no desktop opener, no handler for web pages
    qunsetenv("BROWSER");
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QStringLiteral(HS_HELP_SOURCE_DIR));
    const bool shown = StrWnd::mzbShowHelp(nullptr, QStringLiteral("General"), QStringLiteral("Helmstead"), 0);
    // The environment is restored before the first assertion, since a failing ASSERT leaves the
    // test at once and would pass the changed PATH on to later tests.
    qputenv("PATH", path);
    // BROWSER is set again only if it had a value; otherwise it stays unset.
    if (!browser.isEmpty())
        qputenv("BROWSER", browser);
    StrWnd::mvSetHelpFolder(QString());
    ASSERT_TRUE(shown);
    QWidget *window = StrWnd::mpoHelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto *text = window->findChild<QTextBrowser *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->source().toLocalFile().endsWith(QStringLiteral("/Helmstead/General.html")))
        << qPrintable(text->source().toString());
    const QString shownText = text->toPlainText();
    EXPECT_FALSE(shownText.trimmed().isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Help"));
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    window->grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/help-window.png"));
    // A second page reuses the window.
    ASSERT_TRUE(StrWnd::mbOpenHelpPage(QUrl::fromLocalFile(QStringLiteral(HS_HELP_SOURCE_DIR "/index.html"))));
    EXPECT_EQ(StrWnd::mpoHelpWindow(), window);
    window->close();
    // The closed window is destroyed by a deferred delete. No event loop runs here, so the event
    // is delivered by hand; only then does mpoHelpWindow give null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(StrWnd::mpoHelpWindow(), nullptr);
}

// Help opened from a modal dialog (the about box's "Legal Notices...") takes
// the input above that dialog, instead of being blocked by it; opened again
// with no dialog up, it is an ordinary window that leaves the program usable.
TEST_F(WordhallTest, HelpOpenedFromAModalDialogIsNotBlockedByIt)
{
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    qputenv("PATH", QFile::encodeName(hs::test::freshDir())); // no desktop browser
    qunsetenv("BROWSER");
    StrWnd::mvSetHelpOpener({});
    const QUrl page = QUrl::fromLocalFile(QStringLiteral(HS_HELP_SOURCE_DIR "/index.html"));
    QDialog about;
    // The modality is set explicitly because show() does not make a dialog modal, and exec() would
    // block the test.
    about.setWindowModality(Qt::ApplicationModal);
    about.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &about);
    const bool fromDialog = StrWnd::mbOpenHelpPage(page);
    QWidget *window = StrWnd::mpoHelpWindow();
    // This is noted while the dialog is still up. The checks wait until the environment has been
    // restored.
    QWidget *inputAbove = QApplication::activeModalWidget();
    // With the dialog hidden no modal widget is left, so the second call stands for help opened
    // from the main window.
    about.hide();
    const bool fromMain = StrWnd::mbOpenHelpPage(page);
    qputenv("PATH", path);
    if (!browser.isEmpty())
        qputenv("BROWSER", browser);
    ASSERT_TRUE(fromDialog);
    ASSERT_NE(window, nullptr);
    // The help window must itself be modal here, or the dialog would keep the input.
    EXPECT_EQ(inputAbove, window);
    ASSERT_TRUE(fromMain);
    EXPECT_EQ(StrWnd::mpoHelpWindow(), window);
    EXPECT_TRUE(window->isVisible());
    // The same window is reused but must have dropped its modality, or it would block the rest of
    // the program.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// F1 presses the Help button nearest to the focused control, before a
// window's own F1 shortcut; without such a button the shortcut has the key.
TEST_F(WordhallTest, F1PressesTheNearestHelpButton)
{
    // The key handling is installed on the application, so this single call serves all three
    // windows of the test.
    StrWnd::mvInstallHelpKey();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QWidget(&window);
    auto *viewLayout = new QVBoxLayout(view);
    auto *inView = new QLineEdit(view);
    auto *viewHelp = new QPushButton(QStringLiteral("Help"), view);
    viewLayout->addWidget(inView);
    viewLayout->addWidget(viewHelp);
    auto *pane = new QWidget(&window);
    auto *inPane = new QLineEdit(pane);
    (new QVBoxLayout(pane))->addWidget(inPane);
    layout->addWidget(view);
    layout->addWidget(pane);
    int viewHelps = 0, shortcuts = 0;
    QObject::connect(viewHelp, &QPushButton::clicked, [&] { ++viewHelps; });
    // This shortcut competes for the same key. Its counter shows whether F1 was taken by a Help
    // button or passed through.
    auto *command = new QAction(&window);
    command->setShortcut(QKeySequence(Qt::Key_F1));
    window.addAction(command);
    QObject::connect(command, &QAction::triggered, [&] { ++shortcuts; });
    window.show();
    window.activateWindow();
    // Shortcuts work only in the active window, so the test waits for activation before it sends
    // keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    inView->setFocus();
    QTest::keyClick(inView, Qt::Key_F1);
    EXPECT_EQ(viewHelps, 1);
    EXPECT_EQ(shortcuts, 0);
    // The pane holds no Help button, but its window does: the window's.
    inPane->setFocus();
    // The search starts at the pane, finds no button there and goes on to the whole window, where
    // it meets the button of the neighbouring view. The count rises from 1 to 2.
    QTest::keyClick(inPane, Qt::Key_F1);
    EXPECT_EQ(viewHelps, 2);
    // A disabled or hidden Help button is not pressed: the shortcut runs.
    viewHelp->setEnabled(false);
    QTest::keyClick(inView, Qt::Key_F1);
    EXPECT_EQ(viewHelps, 2);
    EXPECT_EQ(shortcuts, 1);
    viewHelp->setEnabled(true);
    // In a main window only the view's own button counts: in a pane beside
    // the views the key is the window's help command.
    QMainWindow main;
    // The main window has a view with its own Help button in the centre and a docked edit field
    // outside it, so one key press can be tried on each side.
    auto *central = new QWidget(&main);
    auto *centralLayout = new QVBoxLayout(central);
    auto *mainView = new QWidget(central);
    auto *mainViewLayout = new QVBoxLayout(mainView);
    auto *inMainView = new QLineEdit(mainView);
    auto *mainViewHelp = new QPushButton(QStringLiteral("Help"), mainView);
    mainViewLayout->addWidget(inMainView);
    mainViewLayout->addWidget(mainViewHelp);
    centralLayout->addWidget(mainView);
    main.setCentralWidget(central);
    auto *dock = new QDockWidget(&main);
    auto *outside = new QLineEdit(dock);
    dock->setWidget(outside);
    main.addDockWidget(Qt::LeftDockWidgetArea, dock);
    int mainViewHelps = 0, mainShortcuts = 0;
    QObject::connect(mainViewHelp, &QPushButton::clicked, [&] { ++mainViewHelps; });
    auto *mainCommand = new QAction(&main);
    mainCommand->setShortcut(QKeySequence(Qt::Key_F1));
    main.addAction(mainCommand);
    QObject::connect(mainCommand, &QAction::triggered, [&] { ++mainShortcuts; });
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    inMainView->setFocus();
    QTest::keyClick(inMainView, Qt::Key_F1);
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_F1);
    // One press each: the first reaches the view's button, the second the shortcut. Unlike in the
    // plain window above, the search does not widen to the whole main window, or the second press
    // would count here too.
    EXPECT_EQ(mainViewHelps, 1);
    EXPECT_EQ(mainShortcuts, 1);
    main.close();
    // A dialog's button box help button, found by its role.
    QDialog dialog;
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, &dialog);
    auto *edit = new QLineEdit(&dialog);
    auto *dialogLayout = new QVBoxLayout(&dialog);
    dialogLayout->addWidget(edit);
    dialogLayout->addWidget(box);
    // The changed caption rules out finding the button by the text "Help", which leaves its role
    // in the button box.
    box->button(QDialogButtonBox::Help)->setText(QStringLiteral("Hilfe"));
    int dialogHelps = 0;
    QObject::connect(box, &QDialogButtonBox::helpRequested, [&] { ++dialogHelps; });
    dialog.show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_EQ(dialogHelps, 1);
}

TEST_F(WordhallTest, LanguageFilesOverrideTheDefault)
{
    const QString folder = hs::test::freshDir();
    QFile lan(folder + QStringLiteral("/Helmstead_DE.lan"));
    ASSERT_TRUE(lan.open(QIODevice::WriteOnly));
    // The file is written in code page 1252. A line with the section sign and a bracketed name
    // opens a section, and each line after it holds an id and its bracketed text.
    lan.write(hs::toCp1252(QStringLiteral("\u00a7[TS]\n22 [Velmora Verwaltung]\n75 [Velmora Exportdatei]\n")));
    lan.close();
    // The folder is passed with a trailing slash. Base name and language select the file
    // Helmstead_DE.lan, and no string source is set, so the translations come from that file.
    gvInitStrDll(QStringLiteral("TARNWICK"), QStringLiteral("TARNWICK ZEF"), QStringLiteral("DE"),
                 folder + QLatin1Char('/'), QStringLiteral("Helmstead"));
    EXPECT_EQ(TSS_internal(22, QStringLiteral("TS"), QString(), QStringLiteral("Velmora Administration")),
              QStringLiteral("Velmora Verwaltung"));
    EXPECT_EQ(TSS_internal(23, QStringLiteral("TS"), QString(), QStringLiteral("Untranslated")),
              QStringLiteral("Untranslated"));
    // Ids count per section: 22 exists under TS but not under Menus.
    EXPECT_EQ(TSS_internal(22, QStringLiteral("Menus"), QString(), QStringLiteral("Other section")),
              QStringLiteral("Other section"));
    // An explicitly named file without a language file of its own gives the default text; the
    // lookup does not fall back to Helmstead's entry for the same id.
    EXPECT_EQ(TSS_internal(22, QStringLiteral("TS"), QStringLiteral("Peoplex"), QStringLiteral("No file")),
              QStringLiteral("No file"));
}
