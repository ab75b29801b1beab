// Help as the administrator meets it: the program with every module of its
// module list, the demo vault logged in, each node the modules put under the
// vault opened in turn (the walk of the module screenshots), and F1 pressed
// in each view, in the program's own windows and dialogs. Each press opens
// one page of the installed help, never the index in place of a missing
// page, and the page's title names the window it was opened from.
#include "admin/aboutdlg.h"
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/servertree/addserverdlg.h"
#include "admin/servertree/localview.h"
#include "admin/shellcontrols.h"

#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/helptopics.h"
#include "outside/wordhall/strwnd.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"
#include "testsupport/dialogfields.h"
#include "testsupport/lumobars.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

using namespace treetest;
using namespace Qt::StringLiterals;

namespace helpwalk {

const QString kHelp = QStringLiteral(HS_BIN_DIR "/help");

// The module names of the program's module list, without their extension.
QStringList modulesOfTheProgram()
{
    QFile list(QStringLiteral(HS_BIN_DIR "/Helmstead.Modules"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty())
            names << name.section(QLatin1Char('.'), 0, 0);
    }
    return names;
}

// A title compared by its words: no mnemonics, no trailing dots or colons,
// one case.
QString plain(QString text)
{
    text.remove(QLatin1Char('&'));
    text.replace(QRegularExpression(QStringLiteral("[.:]+$")), QString());
    return text.simplified().toLower();
}

QString titleOf(const QString &page)
{
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    return title.match(QString::fromUtf8(f.readAll())).captured(1).trimmed();
}

// Whether the page's title names the window: one holds the other (a window
// title such as "Add Server" in "Add Server", or "Change WebServer
// Properties" in a page for both of a dialog's titles), or one of the names
// the caller gives (the tree text of a view's node) is in the page's title.
bool titleNames(const QString &pageTitle, const QString &windowTitle, const QStringList &names = {})
{
    const QString page = plain(pageTitle), window = plain(windowTitle);
    if (page.isEmpty())
        return false;
    if (!window.isEmpty() && (page.contains(window) || window.contains(page)))
        return true;
    for (const QString &name : names)
        if (!plain(name).isEmpty() && (page.contains(plain(name)) || plain(name).contains(page)))
            return true;
    return false;
}

// Runs `press` (F1 pressed, or a Help button clicked) and answers the pages
// it opened; the message boxes the prompter recorded meanwhile (a missing
// page is told) are added to *told.
QStringList pagesOpenedBy(const std::function<void()> &press, alertpane::Prompter &prompter, QStringList *told)
{
    QStringList opened;
    StrWnd::mvSetHelpFolder(kHelp);
    StrWnd::mvSetHelpOpener([&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    const qsizetype before = prompter.records().size();
    press();
    QCoreApplication::processEvents();
    const QList<alertpane::PromptRecord> records = prompter.records();
    for (qsizetype i = before; i < records.size(); ++i)
        *told << records[i].caption + QStringLiteral(": ") + records[i].text;
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QString());
    return opened;
}

// Presses F1 on `target` (a control of the window) and answers the pages it
// opened.
QStringList pressF1(QWidget *target, alertpane::Prompter &prompter, QStringList *told)
{
    return pagesOpenedBy([target] { QTest::keyClick(target, Qt::Key_F1); }, prompter, told);
}

// The control of a window that F1 is pressed on: the first one that takes
// the focus by the keyboard, else the window.
QWidget *focusTarget(QWidget *window)
{
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return window;
}

// F1 in `window` opens one page of the table whose title names the window.
void expectHelpPage(QWidget *window, const QString &what, alertpane::Prompter &prompter, const QStringList &names = {})
{
    QWidget *target = focusTarget(window);
    target->setFocus();
    QStringList told;
    const QStringList opened = pressF1(target, prompter, &told);
    EXPECT_TRUE(told.isEmpty()) << what.toStdString() << ": " << told.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(opened.size(), 1) << what.toStdString() << ": F1 opened "
                                << opened.join(QStringLiteral(", ")).toStdString();
    const QString page = opened.first();
    bool inTable = false;
    for (const hs::help::Topic &t : hs::help::topics())
        inTable = inTable || page == kHelp + QLatin1Char('/') + t.page;
    EXPECT_TRUE(inTable) << what.toStdString() << ": " << page.toStdString() << " is no topic's page";
    const QString title = titleOf(page);
    EXPECT_TRUE(titleNames(title, window->windowTitle(), names))
        << what.toStdString() << ": the page \"" << title.toStdString() << "\" (" << page.toStdString()
        << ") does not name the window \"" << window->windowTitle().toStdString() << "\"";
}

// A text compared without its mnemonic, trailing dots and case.
bool sameText(const QString &a, const QString &b) { return plain(a) == plain(b); }

// The visible, enabled button of `window` (not of a window inside it) that
// reads `text`.
QAbstractButton *buttonNamed(QWidget *window, const QString &text)
{
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (b->window() == window->window() && b->isVisibleTo(window) && b->isEnabled() && sameText(b->text(), text))
            return b;
    return nullptr;
}

// Closes a dialog as the user does without saving: its Cancel (or Close)
// button, else the dialog's own rejection (Escape).
void cancelDialog(QDialog *dialog)
{
    for (const char *text : {"Cancel", "Close"}) {
        if (QAbstractButton *button = buttonNamed(dialog, QString::fromLatin1(text))) {
            button->click();
            return;
        }
    }
    dialog->reject();
}

// F1 in `dialog` and its Help button each open the page of `topic` of the
// help file `file`, and nothing else: no index in its place, no message.
// The page's title names the dialog (its window title or one of `names`).
void expectDialogHelp(QWidget *dialog, const QString &file, const QString &topic, alertpane::Prompter &prompter,
                      const QStringList &names = {})
{
    const std::string what = QString(file + QLatin1Char('/') + topic + QStringLiteral(" (\"") + dialog->windowTitle()
                                     + QStringLiteral("\")"))
                                 .toStdString();
    const QString relative = hs::help::pageOf(file, topic);
    ASSERT_FALSE(relative.isEmpty()) << what << ": the topic is not in the table";
    const QString page = kHelp + QLatin1Char('/') + relative;
    QWidget *target = focusTarget(dialog);
    target->setFocus();
    QStringList told;
    EXPECT_EQ(pressF1(target, prompter, &told).join(u", "_s).toStdString(), page.toStdString()) << what << ": F1";
    EXPECT_TRUE(told.isEmpty()) << what << ": F1 told " << told.join(QLatin1Char('\n')).toStdString();
    QAbstractButton *help = StrWnd::mpoHelpButton(dialog);
    ASSERT_TRUE(help) << what << ": no Help button";
    told.clear();
    EXPECT_EQ(pagesOpenedBy([help] { help->click(); }, prompter, &told).join(u", "_s).toStdString(), page.toStdString())
        << what << ": Help";
    EXPECT_TRUE(told.isEmpty()) << what << ": Help told " << told.join(QLatin1Char('\n')).toStdString();
    const QString title = titleOf(page);
    EXPECT_TRUE(titleNames(title, dialog->windowTitle(), names))
        << what << ": the page \"" << title.toStdString() << "\" does not name the dialog";
}

// Shows the page of a dialog with a band of pages on its left that holds the
// control `id`, by clicking down the band as the user picks a page; false
// when no click of the band showed it.
bool showPageWith(QDialog &dialog, int id)
{
    QWidget *control = findControl(&dialog, id);
    for (int y = 8; control && y < dialog.height() / 2; y += 4) {
        if (control->isVisibleTo(&dialog))
            return true;
        QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(40, y));
        QCoreApplication::processEvents();
    }
    return control && control->isVisibleTo(&dialog);
}

// F1 on each page of a dialog's band, each chosen by a click on the page's
// own named control (the controls 4140 and on that the automation setting
// puts over the band), and on the second tab of a page that has tabs: each
// press opens one page of the table in `file`'s folder, the page's title
// names the band's page, and no two pages of the band open the same page.
// Answers the band's page names.
QStringList walkBandPages(QDialog &dialog, const QString &file, alertpane::Prompter &prompter)
{
    QStringList names;
    QSet<QString> pages;
    const auto press = [&](const QString &what, const QString &name) {
        QWidget *target = focusTarget(&dialog);
        target->setFocus();
        QStringList told;
        const QStringList opened = pressF1(target, prompter, &told);
        EXPECT_TRUE(told.isEmpty()) << what.toStdString() << ": " << told.join(u"\n"_s).toStdString();
        if (opened.size() != 1) {
            ADD_FAILURE() << what.toStdString() << ": F1 opened " << opened.join(u", "_s).toStdString();
            return;
        }
        const QString page = opened.first();
        EXPECT_TRUE(page.startsWith(kHelp + QLatin1Char('/') + file + QLatin1Char('/')))
            << what.toStdString() << ": " << page.toStdString();
        bool inTable = false;
        for (const hs::help::Topic &t : hs::help::topics())
            inTable = inTable || page == kHelp + QLatin1Char('/') + t.page;
        EXPECT_TRUE(inTable) << what.toStdString() << ": " << page.toStdString() << " is no topic's page";
        EXPECT_FALSE(pages.contains(page)) << what.toStdString() << ": " << page.toStdString() << " again";
        pages.insert(page);
        const QString title = titleOf(page);
        EXPECT_TRUE(plain(title).contains(plain(name)))
            << what.toStdString() << ": the page \"" << title.toStdString() << "\" does not name it";
    };
    for (int id = 4140; id < 4156; ++id) {
        QWidget *link = findControl(&dialog, id);
        if (!link || !link->isVisibleTo(&dialog))
            continue;
        const QString name = link->accessibleName();
        names << name;
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        QCoreApplication::processEvents();
        press(name, name);
        for (QTabBar *tabs : dialog.findChildren<QTabBar *>()) {
            if (!tabs->isVisibleTo(&dialog) || tabs->count() < 2)
                continue;
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            QCoreApplication::processEvents();
            press(name + u" > "_s + tabs->tabText(1), tabs->tabText(1));
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        }
    }
    return names;
}

// The control of that id and type on the page a window shows (pages of a
// wizard may use one id each), or null.
template <typename T> T *shownControl(QWidget *window, int id)
{
    for (T *control : window->findChildren<T *>())
        if (controlId(control) == id && control->isVisibleTo(window))
            return control;
    return nullptr;
}

// The row of a list view whose first column reads `text`, double-clicked.
bool doubleClickRow(QAbstractItemView *list, const QString &text)
{
    QAbstractItemModel *model = list->model();
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() != text)
            continue;
        list->scrollTo(index);
        const QPoint at = list->visualRect(index).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        return true;
    }
    return false;
}

// Opens the context menu of `item` as a right click in the tree does and
// chooses `command` in it.
QStringList chooseInContextMenu(QTreeWidget *tree, QTreeWidgetItem *item, const QString &command, bool *chosen)
{
    QStringList shown;
    *chosen = hs::test::chooseInPopup(
        [&] {
            tree->scrollToItem(item);
            const QPoint at = tree->visualItemRect(item).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
            QApplication::sendEvent(tree->viewport(), &event);
        },
        [&](const QString &text) { return sameText(text, command); }, &shown);
    return shown;
}

// The visible top-level window of that object name, or null.
QWidget *shownWindow(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

class HelpWalk : public TreeWorld
{
};

} // namespace helpwalk

using namespace helpwalk;

TEST_F(HelpWalk, F1InEveryViewAndWindowOfTheProgramOpensItsPage)
{
    ASSERT_TRUE(QFileInfo(kHelp).isDir()) << "the build copies docs/help to " << kHelp.toStdString();
    alertpane::ScriptedScope prompter;
    const QStringList modules = modulesOfTheProgram();
    ASSERT_GE(modules.size(), 10) << "the program's module list was not found beside the program";
    ASSERT_TRUE(loopbackWithVaults(*prompter));
    HelmsteadApp app({QStringLiteral("Helmstead")}, programWithModules(modules));
    ASSERT_TRUE(app.mbInitInstance());
    MainFrame *frame = app.mpoMainFrame();
    ASSERT_TRUE(frame);
    frame->resize(1100, 720);
    frame->show();
    PropertiesBar *pane = frame->mpoTreePane();
    ASSERT_TRUE(pane);
    QTreeWidget *tree = pane->tree();

    // The main window: F1 in the tree opens the program's help.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    {
        QStringList told;
        tree->setFocus();
        const QStringList opened = pressF1(tree, *prompter, &told);
        EXPECT_EQ(opened, QStringList {kHelp + QStringLiteral("/Helmstead/General.html")});
        EXPECT_TRUE(told.isEmpty());
    }

    const auto childItem = [pane](QTreeWidgetItem *parent, const QString &text) -> QTreeWidgetItem * {
        pane->mvExpandItem(parent);
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0).startsWith(text))
                return parent->child(i);
        return nullptr;
    };
    ASSERT_GE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *serverItem = childItem(tree->topLevelItem(0), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(serverItem);
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    QTreeWidgetItem *vaultItem = childItem(serverItem, kVault);
    ASSERT_TRUE(vaultItem);
    pane->mvExpandItem(vaultItem);
    ASSERT_GE(vaultItem->childCount(), 10);

    prompter->setUnattended();
    QMdiArea *mdi = frame->findChild<QMdiArea *>();
    ASSERT_TRUE(mdi);
    QStringList withHelp, withoutHelp, noView;
    const auto open = [&](QTreeWidgetItem *item) {
        AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
        ASSERT_TRUE(node);
        const QString name =
            item->parent() == vaultItem ? item->text(0) : item->parent()->text(0) + QStringLiteral(" ") + item->text(0);
        mdi->closeAllSubWindows();
        QCoreApplication::processEvents();
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QMdiSubWindow *active = mdi->activeSubWindow();
        if (!active) {
            noView << name;
            return;
        }
        auto *view = active->findChild<HelmsteadView *>();
        ASSERT_TRUE(view) << name.toStdString();
        if (!StrWnd::mpoHelpButton(active)) {
            withoutHelp << name;
            return;
        }
        withHelp << name;
        // A view is named by its node in the tree; its window title may
        // hold the vault's name beside it.
        expectHelpPage(active, name, *prompter, {item->text(0), active->windowTitle()});
    };
    for (int i = 0; i < vaultItem->childCount(); ++i) {
        QTreeWidgetItem *item = vaultItem->child(i);
        open(item);
        if (!TreeCtrl2::mpoGetItemNode(item)->mbHasChildren())
            continue;
        if (!item->isExpanded())
            pane->mvExpandItem(item);
        for (int k = 0; k < item->childCount(); ++k)
            open(item->child(k));
    }
    EXPECT_FALSE(withHelp.isEmpty());
    // The views without a Help button, for the record of the run.
    std::cout << "[ views with Help ] " << withHelp.join(QStringLiteral(", ")).toStdString() << std::endl;
    std::cout << "[ views without Help ] " << withoutHelp.join(QStringLiteral(", ")).toStdString() << std::endl;
    std::cout << "[ nodes without a view ] " << noView.join(QStringLiteral(", ")).toStdString() << std::endl;
    mdi->closeAllSubWindows();

    // The views of the archive server and of the vault themselves.
    for (QTreeWidgetItem *item : {serverItem, vaultItem}) {
        AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
        ASSERT_TRUE(node);
        mdi->closeAllSubWindows();
        EXPECT_TRUE(SUCCEEDED(app.mhActivateNodeView(node))) << item->text(0).toStdString();
        QCoreApplication::processEvents();
        QMdiSubWindow *active = mdi->activeSubWindow();
        ASSERT_TRUE(active) << "no view for " << item->text(0).toStdString();
        ASSERT_TRUE(StrWnd::mpoHelpButton(active)) << item->text(0).toStdString();
        expectHelpPage(active, item->text(0), *prompter, {item->text(0)});
    }
    mdi->closeAllSubWindows();

    // The work monitor of the View menu, a view of its own.
    frame->mvOnCommand(MainFrame::kCmdWorkMonitor);
    QCoreApplication::processEvents();
    QMdiSubWindow *monitor = mdi->activeSubWindow();
    ASSERT_TRUE(monitor) << "the work monitor did not open";
    ASSERT_TRUE(StrWnd::mpoHelpButton(monitor));
    expectHelpPage(monitor, QStringLiteral("Work Monitor"), *prompter);
    mdi->closeAllSubWindows();
    frame->close();
    app.miExitInstance(0);
}

TEST_F(HelpWalk, F1InTheProgramsDialogsOpensTheirPages)
{
    alertpane::ScriptedScope prompter;
    AddServerDlg add;
    add.show();
    expectHelpPage(&add, QStringLiteral("Add Server"), *prompter);
    add.close();
}

// The dialogs of the modules, each opened as the administrator opens it: the
// command of a node's context menu in the tree of the program with every
// module of its list and the demo vault logged in, or a button of a dialog
// so opened. In each, F1 and the Help button open the page of the dialog's
// own topic (never the index in its place), then Cancel closes it.
TEST_F(HelpWalk, F1AndHelpInTheModulesDialogsOpenTheirPages)
{
    alertpane::ScriptedScope prompter;
    // The user's installation has the web client on: the tree shows "Web
    // Servers" below the root. The setting goes with the test.
    struct WebClientOn
    {
        WebClientOn()
        {
            key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + u"\\Helmstead"_s, KEY_ALL_ACCESS, true);
            key.mbSetDword(u"UseWebClient"_s, 1);
        }
        ~WebClientOn() { key.mbDeleteValue(u"UseWebClient"_s); }
        Registry key;
    } webClient;
    // The user and group dialogs' bands carry named controls over their
    // pages and links where the user's setting for automation tools asks for
    // them; the setting goes with the test.
    struct AutomationOn
    {
        AutomationOn()
        {
            key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, true);
            key.mbSetDword(u"UIAutomation"_s, 1);
        }
        ~AutomationOn() { key.mbDeleteValue(u"UIAutomation"_s); }
        Registry key;
    } automation;
    // A question or message on the way (a command that asks first) is
    // answered as closed and kept for the failure text.
    QStringList asked;
    prompter->setUnansweredHandler(
        [&asked](const alertpane::PromptRecord &r) { asked << r.caption + QStringLiteral(": ") + r.text; });
    hs::localview::setFolderOpener([](const QString &) { return true; });
    // The vault client object, where the installation registers it.
    hs::com::setInprocServerLookup([](const CLSID &clsid) {
        return clsid == vonk::CLSID_VonkVault ? QStringLiteral(HS_BIN_DIR "/VonkVault.so") : QString();
    });
    // The handler, the folder opener and the class lookup go with the test,
    // however it ends.
    struct Hooks
    {
        ~Hooks()
        {
            alertpane::prompter().setUnansweredHandler({});
            hs::localview::setFolderOpener({});
            hs::com::setInprocServerLookup({});
        }
    } hooks;

    const QStringList modules = modulesOfTheProgram();
    ASSERT_GE(modules.size(), 10) << "the program's module list was not found beside the program";
    ASSERT_TRUE(loopbackWithVaults(*prompter));
    // What the vault holds from the users' side, which the administration
    // program only reads: a file type (its files were checked in), a
    // revision number a workflow state uses, and a variable a card uses
    // (cards are made in the card editor). Written by the vault seeder and
    // the data layer, as the tests of those modules write them.
    {
        querion::VaultSeeder seeder;
        ASSERT_EQ(seeder.open(QString(), u"DemoDb"_s), S_OK);
        long id = 0, workflow = 0, revision = 0, variable = 0;
        ASSERT_EQ(seeder.addFileType(u"walkdoc"_s, 0, QString(), id), S_OK);
        ASSERT_EQ(seeder.addRevisionNumber(u"Walk revisions"_s, revision), S_OK);
        ASSERT_EQ(seeder.addWorkflow(u"Walk flow"_s, 0, workflow), S_OK);
        ASSERT_EQ(seeder.addState(workflow, u"Walk state"_s, 0, id, QString(), revision), S_OK);
        ASSERT_EQ(seeder.addVariable(u"Walk weight"_s, 1, variable), S_OK);
        querion::Location at;
        ASSERT_TRUE(querion::parseServer(QString(), at));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(at, u"DemoDb"_s, false, db), S_OK);
        ASSERT_EQ(db->exec("INSERT INTO cards (id, name, name_key, type) VALUES (901, 'Walk Card', 'walk card', 0)"),
                  S_OK);
        ASSERT_EQ(db->exec("INSERT INTO card_default_values (card_id, seq, variable_id, value) VALUES (901, 0, ?, '1')",
                           {qint64(variable)}),
                  S_OK);
    }
    HelmsteadApp app({QStringLiteral("Helmstead")}, programWithModules(modules));
    ASSERT_TRUE(app.mbInitInstance());
    MainFrame *frame = app.mpoMainFrame();
    ASSERT_TRUE(frame);
    frame->resize(1100, 720);
    frame->show();
    PropertiesBar *pane = frame->mpoTreePane();
    ASSERT_TRUE(pane);
    QTreeWidget *tree = pane->tree();
    const auto childItem = [pane](QTreeWidgetItem *parent, const QString &text) -> QTreeWidgetItem * {
        if (!parent)
            return nullptr;
        pane->mvExpandItem(parent);
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0).startsWith(text))
                return parent->child(i);
        return nullptr;
    };
    ASSERT_GE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *serverItem = childItem(tree->topLevelItem(0), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(serverItem);
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    QTreeWidgetItem *vaultItem = childItem(serverItem, kVault);
    ASSERT_TRUE(vaultItem);
    pane->mvExpandItem(vaultItem);
    // The item at a path of tree texts below the vault, found afresh (a
    // command that reloads the vault's item makes new items below it).
    const auto vaultChild = [&](const QStringList &path) {
        QTreeWidgetItem *item = childItem(childItem(tree->topLevelItem(0), u"127.0.0.1"_s), kVault);
        for (const QString &step : path)
            item = childItem(item, step);
        return item;
    };

    QMdiArea *mdi = frame->findChild<QMdiArea *>();
    ASSERT_TRUE(mdi);

    QStringList reached; // "<file>/<topic>" of each dialog reached
    // The next modal dialog: F1 and Help are checked in it, `inside` runs in
    // it, then it is cancelled, or it answers `result` when that is not a
    // rejection. `names` are what the page's title may name it by.
    struct Dialog
    {
        QString file, topic;
        QStringList names = {};
        std::function<void(QDialog &)> inside = {};
        int result = QDialog::Rejected;
    };
    const auto modal = [&](const Dialog &dialog) {
        prompter->pushModalAnswer(dialog.result, [&, dialog](QDialog &d) {
            reached << dialog.file + QLatin1Char('/') + dialog.topic;
            d.show();
            QCoreApplication::processEvents();
            expectDialogHelp(&d, dialog.file, dialog.topic, *prompter, dialog.names);
            if (dialog.inside)
                dialog.inside(d);
            if (dialog.result == QDialog::Rejected)
                cancelDialog(&d);
        });
    };
    // Chooses `command` in the context menu of `item`; each of `expected`
    // ("<file>/<topic>") must have been reached on the way.
    const auto command = [&](QTreeWidgetItem *item, const QString &command, const QStringList &expected) {
        ASSERT_TRUE(item) << command.toStdString();
        reached.clear();
        asked.clear();
        bool chosen = false;
        const QStringList menu = chooseInContextMenu(tree, item, command, &chosen);
        EXPECT_TRUE(chosen) << item->text(0).toStdString() << ": no command \"" << command.toStdString() << "\" in "
                            << menu.join(u", "_s).toStdString();
        for (const QString &topic : expected)
            EXPECT_TRUE(reached.contains(topic))
                << item->text(0).toStdString() << " > " << command.toStdString() << ": " << topic.toStdString()
                << " was not reached; asked on the way: " << asked.join(u" | "_s).toStdString();
        prompter->clearAnswers();
    };
    // The view a command opened in the right pane: F1 and Help in it open
    // the page of `file`/`topic`.
    const auto expectView = [&](const QString &file, const QString &topic, const QStringList &names) {
        QMdiSubWindow *active = mdi->activeSubWindow();
        ASSERT_TRUE(active) << "no view of " << topic.toStdString()
                            << "; asked on the way: " << asked.join(u" | "_s).toStdString();
        expectDialogHelp(active, file, topic, *prompter, names);
        mdi->closeAllSubWindows();
        QCoreApplication::processEvents();
    };
    const QString users = u"Users and Groups Management"_s;

    // Users: "New User..." shows Add Users, whose new-user button shows the
    // New User dialog.
    modal({u"Peoplex"_s, u"AddUsersDlg"_s, {}, [&](QDialog &d) {
               modal({u"Peoplex"_s, u"NewUserDlg"_s});
               auto *newUser = findControlAs<QAbstractButton>(&d, 4025);
               ASSERT_TRUE(newUser && newUser->isEnabled());
               newUser->click();
           }});
    command(vaultChild({users, u"Users"_s}), u"New User..."_s, {u"Peoplex/AddUsersDlg"_s, u"Peoplex/NewUserDlg"_s});

    // Groups: "New Group..." asks the name, then the new group's properties
    // show.
    modal({u"Peoplex"_s,
           u"GroupNew"_s,
           {},
           [](QDialog &d) {
               auto *name = d.findChild<QLineEdit *>();
               ASSERT_TRUE(name);
               name->setText(u"Walkers"_s);
           },
           QDialog::Accepted});
    // The group's properties: its member page has a topic of its own, and
    // its "Add..." shows the member dialog.
    modal({u"Peoplex"_s, u"GroupGeneral"_s, {u"Group Properties"_s}, [&](QDialog &d) {
               // Every page of the band, and the second tab of those with
               // two.
               const QStringList bandPages = walkBandPages(d, u"Peoplex"_s, *prompter);
               EXPECT_GE(bandPages.size(), 10) << bandPages.join(u", "_s).toStdString();
               ASSERT_TRUE(showPageWith(d, 4009)) << "no page of the band shows \"Add...\"";
               expectDialogHelp(&d, u"Peoplex"_s, u"GroupMembership"_s, *prompter, {u"Group Properties"_s});
               // The member dialog's folder button shows the folder picker.
               modal({u"Peoplex"_s, u"AddMemberDlg"_s, {}, [&](QDialog &add) {
                          auto *folder = findControlAs<QAbstractButton>(&add, 4052);
                          ASSERT_TRUE(folder && folder->isVisibleTo(&add) && folder->isEnabled());
                          modal({u"Peoplex"_s, u"SelectVaultFolderDlg"_s});
                          folder->click();
                      }});
               findControlAs<QAbstractButton>(&d, 4009)->click();
           }});
    command(vaultChild({users, u"Groups"_s}), u"New Group..."_s,
            {u"Peoplex/GroupNew"_s, u"Peoplex/GroupGeneral"_s, u"Peoplex/AddMemberDlg"_s,
             u"Peoplex/SelectVaultFolderDlg"_s});

    // The users list: a double click on a user shows the user's properties,
    // whose Groups page has a topic of its own.
    command(vaultChild({users, u"Users"_s}), u"Open"_s, {});
    {
        QMdiSubWindow *view = mdi->activeSubWindow();
        ASSERT_TRUE(view) << "the users list did not open";
        auto *list = view->findChild<QAbstractItemView *>();
        ASSERT_TRUE(list);
        reached.clear();
        modal({u"Peoplex"_s, u"General"_s, {u"User Properties"_s}, [&](QDialog &d) {
                   ASSERT_TRUE(showPageWith(d, 4012)) << "no page of the band shows the group list";
                   expectDialogHelp(&d, u"Peoplex"_s, u"Membership"_s, *prompter, {u"User Properties"_s});
                   // "Set Password..." of the band's links shows Change
                   // Password: the link's own control is clicked (never a
                   // walk down the band, which would start "Send Mail...").
                   QWidget *setPassword = nullptr;
                   for (QWidget *w : d.findChildren<QWidget *>())
                       if (w->accessibleName() == u"Set Password..."_s && w->isVisibleTo(&d))
                           setPassword = w;
                   ASSERT_TRUE(setPassword) << "no link \"Set Password...\" in the band";
                   // Every page of the band, and the second tab of those
                   // with two.
                   const QStringList bandPages = walkBandPages(d, u"Peoplex"_s, *prompter);
                   EXPECT_GE(bandPages.size(), 10) << bandPages.join(u", "_s).toStdString();
                   modal({u"Peoplex"_s, u"ChangePassword"_s});
                   QTest::mouseClick(setPassword, Qt::LeftButton, {}, setPassword->rect().center());
                   QCoreApplication::processEvents();
                   EXPECT_TRUE(reached.contains(u"Peoplex/ChangePassword"_s))
                       << "asked on the way: " << asked.join(u" | "_s).toStdString();
               }});
        EXPECT_TRUE(doubleClickRow(list, u"jane"_s)) << "no row \"jane\" in the users list";
        EXPECT_TRUE(reached.contains(u"Peoplex/General"_s))
            << "asked on the way: " << asked.join(u" | "_s).toStdString();
        prompter->clearAnswers();
        expectView(u"Peoplex"_s, u"UsersViewDlg"_s, {u"Users"_s});
    }

    // Who holds permissions in a folder, from the Users and from the Groups
    // node.
    for (const QString &list : {u"Users"_s, u"Groups"_s}) {
        modal({u"Peoplex"_s, u"PermissionAssignmentsDlg"_s});
        command(vaultChild({users, list}), u"Permission Assignments"_s, {u"Peoplex/PermissionAssignmentsDlg"_s});
    }

    // Add-ins: the debugging list wants a local view of the vault, which the
    // vault's own command makes.
    prompter->pushFileAnswer({hs::test::freshDir(u"views"_s)});
    command(vaultChild({}), u"Create local view..."_s, {});
    modal({u"Plugwell"_s, u"DebugAddins"_s});
    command(vaultChild({u"Add-ins"_s}), u"Debug Add-ins"_s, {u"Plugwell/DebugAddins"_s});
    // A new add-in from the sample add-in's library: its properties show and
    // OK stores it, for the task below.
    prompter->pushFileAnswer({QStringLiteral(HS_BIN_DIR "/../testaddins/libSampleTaskAddIn.so")});
    modal({u"Plugwell"_s,
           u"AddInPropDlg"_s,
           {u"Add-in Properties"_s},
           [](QDialog &d) {
               QAbstractButton *ok = buttonNamed(&d, u"OK"_s);
               ASSERT_TRUE(ok);
               ok->click();
           },
           QDialog::Accepted});
    command(vaultChild({u"Add-ins"_s}), u"New Add-in..."_s, {u"Plugwell/AddInPropDlg"_s});

    // A new task of that add-in: choosing the add-in adds the wizard's
    // further pages, and each asks for its own topic, from the add-in page
    // to the notifications (the add-in's own settings page for the wizard's).
    modal({u"Choreling"_s, u"TaskPropertyPageAddInDlg"_s, {u"Task Properties"_s}, [&](QDialog &d) {
               auto *addIns = findControlAs<QComboBox>(&d, 1014);
               ASSERT_TRUE(addIns && addIns->count() >= 2) << "the stored add-in is not offered";
               addIns->setCurrentIndex(1);
               QCoreApplication::processEvents();
               const QString pages[] = {
                   u"TaskPropertyPageExecMethodDlg"_s,
                   u"TaskPropertyPageScheduling"_s,
                   u"TaskPropertyDlg"_s,
                   u"TaskPropertyPagePermissions"_s,
                   u"TaskPropertyPageNotifications"_s,
                   u"TaskPropertyPageNotifications"_s,
               };
               for (const QString &topic : pages) {
                   QAbstractButton *next = buttonNamed(&d, u"Next >"_s);
                   ASSERT_TRUE(next) << "no \"Next >\" before " << topic.toStdString();
                   // Leaving the execution method without a computer asks
                   // whether to go on.
                   if (topic == u"TaskPropertyPageScheduling"_s)
                       prompter->pushAnswer(IDYES);
                   next->click();
                   QCoreApplication::processEvents();
                   expectDialogHelp(&d, u"Choreling"_s, topic, *prompter, {u"Task Properties"_s});
               }
           }});
    command(vaultChild({u"Tasks"_s}), u"New Task..."_s, {u"Choreling/TaskPropertyPageAddInDlg"_s});

    // Workflows: a new workflow opens in its editor, where "New State" on the
    // canvas's menu shows the new state's properties beside the editor.
    modal({u"Workflow"_s,
           u"WorkflowPropDlg"_s,
           {},
           [](QDialog &d) { findControlAs<QAbstractButton>(&d, 1)->click(); },
           QDialog::Accepted});
    command(vaultChild({u"Workflows"_s}), u"New Workflow..."_s, {u"Workflow/WorkflowPropDlg"_s});
    {
        QMdiSubWindow *editor = mdi->activeSubWindow();
        ASSERT_TRUE(editor) << "the new workflow did not open; asked on the way: "
                            << asked.join(u" | "_s).toStdString();
        auto *canvas = editor->findChild<QAbstractScrollArea *>(u"WorkflowView"_s);
        ASSERT_TRUE(canvas);
        QStringList menu;
        bool chosen = hs::test::chooseInPopup(
            [canvas] { QTest::mouseClick(canvas->viewport(), Qt::RightButton, {}, QPoint(260, 200)); },
            [](const QString &text) { return sameText(text, u"New State"_s); }, &menu);
        ASSERT_TRUE(chosen) << "the canvas's menu: " << menu.join(u", "_s).toStdString();
        auto *state = qobject_cast<QDialog *>(shownWindow(u"StatusZoomedDlg"_s));
        ASSERT_TRUE(state) << "no state properties beside the editor";
        expectDialogHelp(state, u"Workflow"_s, u"StatusZoomedDlg"_s, *prompter, {u"State"_s});
        // The new state is kept, and "New Transition" then asks for the two
        // ends: the first state (at the canvas's top left) and the new one,
        // each picked by a click; the transition's properties show.
        findControlAs<QAbstractButton>(state, 1)->click();
        QCoreApplication::processEvents();
        int step = 0;
        QTimer pick;
        pick.setInterval(20);
        bool offered = false; // the menu listed "New Transition"
        bool sourceClicked = false;
        bool destinationClicked = false;
        // The pick's prompt, shown beside the pointer while a pick waits.
        auto prompting = [](const QString &prompt) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == u"CursorTip"_s && w->isVisible() && w->accessibleName() == prompt)
                    return true;
            return false;
        };
        QObject::connect(&pick, &QTimer::timeout, [&] {
            // Each click waits for its pick's prompt: a timer that fell due
            // while the menu was closing must not click before the pick runs.
            ++step;
            if (!offered || QApplication::activePopupWidget())
                return;
            if (!sourceClicked && prompting(u"Select source state."_s)) {
                sourceClicked = true;
                QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, QPoint(40, 32));
            } else if (sourceClicked && !destinationClicked && prompting(u"Select destination state."_s)) {
                destinationClicked = true;
                QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, QPoint(280, 212));
            } else if (destinationClicked && shownWindow(u"TransPropDlg"_s)) {
                pick.stop();
            } else if (step > 1500) {
                // A pick that never ends is ended by the right button, as the
                // user ends it, so the test fails instead of waiting for good.
                pick.stop();
                if (prompting(u"Select source state."_s) || prompting(u"Select destination state."_s))
                    QTest::mouseClick(canvas->viewport(), Qt::RightButton, {}, QPoint(520, 120));
            }
        });
        QStringList canvasMenu;
        chosen = hs::test::chooseInPopup(
            [&] {
                pick.start();
                QTest::mouseClick(canvas->viewport(), Qt::RightButton, {}, QPoint(520, 120));
            },
            [&](const QString &text) {
                offered = offered || sameText(text, u"New Transition"_s);
                return sameText(text, u"New Transition"_s);
            },
            &canvasMenu);
        pick.stop();
        ASSERT_TRUE(chosen) << "the canvas's menu: " << canvasMenu.join(u", "_s).toStdString();
        auto *transition = qobject_cast<QDialog *>(shownWindow(u"TransPropDlg"_s));
        ASSERT_TRUE(transition) << "no transition properties beside the editor";
        expectDialogHelp(transition, u"Workflow"_s, u"TransPropDlg"_s, *prompter, {u"Transition"_s});
        // A Parallel transition shows its Roles tab first, where "Add Role"
        // opens the role's dialog.
        auto *type = shownControl<QComboBox>(transition, 1136);
        ASSERT_TRUE(type);
        type->setCurrentIndex(type->findText(u"Parallel"_s));
        QCoreApplication::processEvents();
        // "Add Role" is a button of the Roles page's toolbar.
        Lumo::BarWindow *rolesBar = nullptr;
        for (QWidget *bar : transition->findChildren<QWidget *>(u"toolbar"_s)) {
            if (!rolesBar && bar->isVisible())
                rolesBar = dynamic_cast<Lumo::BarWindow *>(bar);
        }
        ASSERT_TRUE(rolesBar && hs::test::shownBarItem(rolesBar, u"Add Role"_s))
            << "no \"Add Role\" on the Roles tab of a Parallel transition";
        reached.clear();
        modal({u"Workflow"_s, u"AddRoleDlg"_s, {u"Add Role"_s}});
        ASSERT_TRUE(hs::test::clickBarItem(rolesBar, u"Add Role"_s));
        QCoreApplication::processEvents();
        EXPECT_TRUE(reached.contains(u"Workflow/AddRoleDlg"_s)) << "\"Add Role\" opened no dialog";
        prompter->clearAnswers();
        cancelDialog(transition);
        QCoreApplication::processEvents();
        prompter->clearAnswers();
        mdi->closeAllSubWindows();
        QCoreApplication::processEvents();
    }

    // The view of the node at `path`, opened by a double click on it.
    const auto openByDoubleClick = [&](const QStringList &path) -> QMdiSubWindow * {
        QTreeWidgetItem *item = vaultChild(path);
        if (!item)
            return nullptr;
        mdi->closeAllSubWindows();
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        return mdi->activeSubWindow();
    };

    // Tasks: the task list opens by a double click on its node; its "Add
    // Task..." and "Options" buttons show their dialogs.
    {
        QMdiSubWindow *view = openByDoubleClick({u"Tasks"_s, u"Task List"_s});
        ASSERT_TRUE(view) << "the task list did not open";
        reached.clear();
        for (const auto &[button, topic] :
             {std::pair {u"Add Task..."_s, u"AddTaskDlg"_s}, std::pair {u"Options"_s, u"TaskListOptionsDlg"_s}}) {
            modal({u"Choreling"_s, topic});
            QAbstractButton *b = buttonNamed(view, button);
            ASSERT_TRUE(b) << button.toStdString();
            b->click();
            QCoreApplication::processEvents();
            EXPECT_TRUE(reached.contains(u"Choreling/"_s + topic)) << button.toStdString();
            prompter->clearAnswers();
        }
        expectView(u"Choreling"_s, u"TaskListDlg"_s, {u"Task List"_s});
    }

    // Serial numbers: a list generator's values are edited in the list
    // editor of the ">" button; the new generator is then saved, for the item
    // settings below.
    modal({u"Relicbox"_s,
           u"SerNoDlg"_s,
           {u"Serial Number"_s},
           [&](QDialog &d) {
               auto *kind = findControlAs<QComboBox>(&d, 10003);
               ASSERT_TRUE(kind);
               const int string = kind->currentIndex();
               kind->setCurrentIndex(kind->findText(u"List"_s));
               modal({u"Relicbox"_s, u"SerNoListEditor"_s, {u"Serial Numbers"_s}});
               auto *values = findControlAs<QAbstractButton>(&d, 10006);
               ASSERT_TRUE(values && values->isVisible());
               values->click();
               kind->setCurrentIndex(string);
               findControlAs<QLineEdit>(&d, 10001)->setText(u"Walk numbers"_s);
           },
           QDialog::Accepted});
    command(vaultChild({u"Serial Numbers"_s}), u"New Serial Number"_s,
            {u"Relicbox/SerNoDlg"_s, u"Relicbox/SerNoListEditor"_s});
    modal({u"Partloom"_s, u"ItemTunebox"_s});
    command(vaultChild({u"Item Manager"_s}), u"Open..."_s, {u"Partloom/ItemTunebox"_s});

    // Revision numbers and their components.
    modal({u"Iterane"_s, u"RevNumberDlg"_s});
    command(vaultChild({u"Revisions"_s, u"Revision numbers"_s}), u"New revision number..."_s,
            {u"Iterane/RevNumberDlg"_s});
    modal({u"Iterane"_s, u"RevComponentDlg"_s});
    command(vaultChild({u"Revisions"_s, u"Revision number components"_s}), u"New component..."_s,
            {u"Iterane/RevComponentDlg"_s});

    // Document types and cold storage schemas.
    modal({u"Moldery"_s, u"DocTypeDlg"_s});
    command(vaultChild({u"Document types"_s}), u"New document type..."_s, {u"Moldery/DocTypeDlg"_s});
    modal({u"Frostvault"_s, u"SchemaDlg"_s});
    command(vaultChild({u"Cold Store"_s}), u"New Cold Store Schema..."_s, {u"Frostvault/SchemaDlg"_s});

    // File types.
    modal({u"Kindmark"_s, u"UniqueNameExtDlg"_s});
    command(vaultChild({u"File Types"_s}), u"Duplicate file name settings"_s, {u"Kindmark/UniqueNameExtDlg"_s});
    // A file type's properties.
    modal({u"Kindmark"_s, u"FileTypePropDlg"_s});
    command(vaultChild({u"File Types"_s, u"walkdoc"_s}), u"Properties"_s, {u"Kindmark/FileTypePropDlg"_s});

    // The states that use a revision number.
    // The list bears the program's name as its title; its page is named
    // after what it lists.
    modal({u"UsageDlg"_s, u"UsageDlg"_s, {u"Where used"_s}});
    command(vaultChild({u"Revisions"_s, u"Revision numbers"_s, u"Walk revisions"_s}), u"Show usages..."_s,
            {u"UsageDlg/UsageDlg"_s});

    // Where a variable is used.
    modal({u"Fieldsmith"_s, u"WhereUsedVarDlg"_s, {u"Where is Variable Used"_s}});
    command(vaultChild({u"Variables"_s, u"Walk weight"_s}), u"Show where the variable is used..."_s,
            {u"Fieldsmith/WhereUsedVarDlg"_s});

    // Card lists: a new list opens in its view.
    command(vaultChild({u"Lists"_s, u"Card Lists"_s}), u"New List"_s, {});
    expectView(u"Picklore"_s, u"CardListDlg"_s, {u"Card List"_s});

    // Column sets: the help topic follows the list the set serves.
    const std::pair<QStringList, QString> columnSets[] = {
        {{u"Columns"_s, u"File List Columns"_s}, u"Formwright/Customizable Columns"_s},
        {{u"Columns"_s, u"File Details Columns"_s}, u"Formwright/Customizable Columns"_s},
        {{u"Columns"_s, u"File Operations Columns"_s}, u"Formwright/Customizable Columns"_s},
        {{u"Columns"_s, u"Search Result Columns"_s}, u"BOM/SearchResult"_s},
        {{u"Columns"_s, u"Quick Search Result Columns"_s}, u"Picklore/QuickSearchResults"_s},
    };
    for (const auto &[path, topic] : columnSets) {
        modal({topic.section(QLatin1Char('/'), 0, 0), topic.section(QLatin1Char('/'), 1), {u"Column Set"_s}});
        command(vaultChild(path), u"New Column Set..."_s, {topic});
    }
    // A bill of material's set of another kind (chosen in its type list)
    // asks for that kind's topic.
    modal({u"BOM"_s, u"BillOfMaterial"_s, {u"Column Set"_s}, [&](QDialog &d) {
               auto *type = findControlAs<QComboBox>(&d, 9003);
               ASSERT_TRUE(type);
               const std::pair<QString, QString> kinds[] = {{u"Weldment Cutlist"_s, u"WeldmentCutlist"_s},
                                                            {u"Weldment BOM"_s, u"WeldmentBOM"_s},
                                                            {u"Item BOM"_s, u"ItemBOM"_s}};
               for (const auto &[kind, topic] : kinds) {
                   const int at = type->findText(kind);
                   ASSERT_GE(at, 0) << "no type \"" << kind.toStdString() << "\" offered";
                   type->setCurrentIndex(at);
                   QCoreApplication::processEvents();
                   expectDialogHelp(&d, u"BOM"_s, topic, *prompter, {u"Column Set"_s});
               }
           }});
    command(vaultChild({u"Bills of Material"_s}), u"New Bill of Material..."_s, {u"BOM/BillOfMaterial"_s});
    modal({u"Picklore"_s, u"Customizable Variables"_s, {u"Column Set"_s}});
    command(vaultChild({u"Lists"_s, u"Quick Search Variable Lists"_s}), u"New List"_s,
            {u"Picklore/Customizable Variables"_s});

    // Indexing: the archive server's login comes first.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    // With indexing turned on, a double click on an archive folder of its
    // list edits the folder's path as the index server sees it.
    modal({u"Seekwell"_s, u"Indexing"_s, {}, [&](QDialog &d) {
               auto *indexed = findControlAs<QAbstractButton>(&d, 1000);
               ASSERT_TRUE(indexed);
               if (!indexed->isChecked())
                   indexed->click();
               QTreeWidget *folders = nullptr;
               for (QTreeWidget *list : d.findChildren<QTreeWidget *>())
                   if (list->isVisibleTo(&d) && list->topLevelItemCount() > 0)
                       folders = list;
               ASSERT_TRUE(folders) << "no archive folder in the list";
               modal({u"Seekwell"_s, u"SetPathDlg"_s});
               EXPECT_TRUE(doubleClickRow(folders, folders->topLevelItem(0)->text(0)));
           }});
    command(vaultChild({u"Indexing"_s}), u"Open..."_s, {u"Seekwell/Indexing"_s, u"Seekwell/SetPathDlg"_s});

    // Web servers, below the root.
    modal({u"Netharbor"_s, u"WebServerAddDlg"_s});
    command(childItem(tree->topLevelItem(0), u"Web Servers"_s), u"Add Web Server..."_s,
            {u"Netharbor/WebServerAddDlg"_s});

    // Web API servers, below the root.
    modal({u"Netharbor"_s, u"WebAPIAddServerDlg"_s});
    command(childItem(tree->topLevelItem(0), u"Web API Servers"_s), u"Add Web API Server..."_s,
            {u"Netharbor/WebAPIAddServerDlg"_s});

    // Vault creation, below the archive server, after the archive server's
    // login.
    // The archive server hands the wizard a database login that may create
    // databases, as the vault-creation tests set it up.
    ASSERT_EQ(querion::provisionLogin(QString(), u"walk_creator"_s, u"walk-creator-pw"_s, true), S_OK);
    ASSERT_EQ(daemon.state().setServerTexts(u"walk_creator"_s, u"walk-creator-pw"_s, u"walk-admin-pw"_s), S_OK);
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    // "Next >" goes to the name page, which asks for its own topic.
    modal({u"CreateVaultWizard"_s, u"CVStepWelcome"_s, {u"Create New Vault"_s}, [&](QDialog &d) {
               QAbstractButton *next = buttonNamed(&d, u"Next >"_s);
               ASSERT_TRUE(next);
               next->click();
               QCoreApplication::processEvents();
               expectDialogHelp(&d, u"CreateVaultWizard"_s, u"CVStepName"_s, *prompter, {u"Create New Vault"_s});
               // The pages after it, each filled as far as "Next >" asks:
               // a name, the archive folder, the embedded database, the
               // date format, the admin password, a configuration with
               // options (its details page), and the summary before Finish,
               // where the walk cancels.
               auto *vaultName = shownControl<QLineEdit>(&d, 1002);
               ASSERT_TRUE(vaultName);
               vaultName->setText(u"Walked"_s);
               const auto nextPage = [&](const QString &topic) {
                   QAbstractButton *button = buttonNamed(&d, u"Next >"_s);
                   ASSERT_TRUE(button) << "no \"Next >\" before " << topic.toStdString();
                   button->click();
                   QCoreApplication::processEvents();
                   // Every page of the wizard shares one help page: the
                   // page shown is checked by its name.
                   QString shown;
                   for (QWidget *w : d.findChildren<QWidget *>())
                       if (w->objectName().startsWith(u"CVStep"_s) && w->isVisibleTo(&d))
                           shown = w->objectName();
                   ASSERT_EQ(shown.toStdString(), topic.toStdString())
                       << "asked on the way: " << asked.join(u" | "_s).toStdString();
                   expectDialogHelp(&d, u"CreateVaultWizard"_s, topic, *prompter, {u"Create New Vault"_s});
               };
               nextPage(u"CVStepRoot"_s);
               auto *folders = shownControl<QTreeWidget>(&d, 1010);
               ASSERT_TRUE(folders);
               QTreeWidgetItem *archives = nullptr;
               for (int i = 0; !archives && i < folders->topLevelItemCount(); ++i) {
                   QTreeWidgetItem *top = folders->topLevelItem(i);
                   top->setExpanded(true);
                   for (int c = 0; !archives && c < top->childCount(); ++c)
                       if (top->child(c)->text(0) == u"Archives"_s)
                           archives = top->child(c);
               }
               ASSERT_TRUE(archives) << "no archive folder \"Archives\" to choose";
               folders->scrollToItem(archives);
               QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->visualItemRect(archives).center());
               nextPage(u"CVStepDatabase"_s);
               nextPage(u"CVStepDateformat"_s);
               nextPage(u"CVStepAdmin"_s);
               nextPage(u"CVStepConfigureVault"_s);
               auto *configurations = shownControl<QComboBox>(&d, 1039);
               ASSERT_TRUE(configurations);
               const int standard = configurations->findText(u"Standard vault"_s);
               ASSERT_GE(standard, 0) << "no configuration \"Standard vault\" offered";
               configurations->setCurrentIndex(standard);
               nextPage(u"CVStepConfigureVaultDetails"_s);
               nextPage(u"CVStepFinish"_s);
           }});
    command(childItem(tree->topLevelItem(0), u"127.0.0.1"_s), u"Create new vault..."_s,
            {u"CreateVaultWizard/CVStepWelcome"_s});

    frame->close();
    app.miExitInstance(0);
}
