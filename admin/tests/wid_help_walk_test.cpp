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
#include "admin/shellcontrols.h"

#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/wordhall/helptopics.h"
#include "outside/wordhall/strwnd.h"
#include "testsupport/treeworld.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

using namespace treetest;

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

// Presses F1 on `target` (a control of the window) and answers the pages it
// opened; the message boxes the prompter recorded meanwhile (a missing page
// is told) are added to *told.
QStringList pressF1(QWidget *target, alertpane::Prompter &prompter, QStringList *told)
{
    QStringList opened;
    StrWnd::mvSetHelpFolder(kHelp);
    StrWnd::mvSetHelpOpener([&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    const qsizetype before = prompter.records().size();
    QTest::keyClick(target, Qt::Key_F1);
    QCoreApplication::processEvents();
    const QList<alertpane::PromptRecord> records = prompter.records();
    for (qsizetype i = before; i < records.size(); ++i)
        *told << records[i].text;
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QString());
    return opened;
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
