// Help: every topic the program opens has its page in the installed help
// folder, a topic without a page opens the index, a missing folder is named
// in the message, and the about box's "Legal Notices..." reports a failure
// instead of ending the program.
#include "admin/aboutdlg.h"
#include "admin/appcommands.h"
#include "admin/mainwindow.h"

#include "main_fakenodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "platform/com.h"
#include "testsupport/testenv.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kInstalledHelp = QStringLiteral(HS_BIN_DIR "/help");

// The topics the program and its dialogs open today; a view or dialog that
// gains a Help button adds its topic here and its page in docs/help.
const char *const kHelmsteadTopics[] = {
    "General", "ServersAndVaults", "ServerProperties",    "VaultLogin",       "WorkMonitor",
    "About",   "LegalNotices",     "AdministrationGuide", "ReplicationGuide",
};

// Help folder and opener replaced for one test.
struct HelpScope
{
    explicit HelpScope(const QString &folder)
    {
        StrWnd::mvSetHelpFolder(folder);
        StrWnd::mvSetHelpOpener([this](const QUrl &url) {
            opened << url.toLocalFile();
            return true;
        });
    }
    ~HelpScope()
    {
        StrWnd::mvSetHelpOpener({});
        StrWnd::mvSetHelpFolder(QString());
    }
    QStringList opened;
};

} // namespace

TEST(Help, EveryTopicHasItsInstalledPageAndOthersOpenTheIndex)
{
    ASSERT_TRUE(QFileInfo(kInstalledHelp).isDir()) << "the build copies docs/help to " << qPrintable(kInstalledHelp);
    const QString file = QStringLiteral("Helmstead");
    for (const char *topic : kHelmsteadTopics) {
        const QString name = QString::fromLatin1(topic);
        EXPECT_EQ(StrWnd::moResolveHelpPage(kInstalledHelp, name, file),
                  kInstalledHelp + QStringLiteral("/Helmstead/") + name + QStringLiteral(".html"))
            << topic;
    }
    struct Row
    {
        const char *name;
        QString topic, file, page; // page empty: nothing
    };
    const Row rows[] = {
        {"unknown topic", QStringLiteral("NoSuchTopic"), file,
         kInstalledHelp + QStringLiteral("/Helmstead/index.html")},
        {"empty topic", QString(), file, kInstalledHelp + QStringLiteral("/Helmstead/index.html")},
        {"unknown help file", QStringLiteral("General"), QStringLiteral("NoSuchModule"),
         kInstalledHelp + QStringLiteral("/index.html")},
        {"topic leaving the folder", QStringLiteral("../index"), file, QString()},
        {"file leaving the folder", QStringLiteral("General"), QStringLiteral(".."), QString()},
        {"absolute file", QStringLiteral("General"), QStringLiteral("/etc"), QString()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(StrWnd::moResolveHelpPage(kInstalledHelp, row.topic, row.file), row.page) << row.name;
}

TEST(Help, EveryLinkOfTheSourcePagesLeadsToAFile)
{
    const QString source = QStringLiteral(HS_TEST_SOURCE_DIR "/../../docs/help");
    QDirIterator it(source, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    int pages = 0;
    const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#:]+)\""));
    while (it.hasNext()) {
        const QString page = it.next();
        ++pages;
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(page);
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = link.globalMatch(text); m.hasNext();) {
            const QString target = QFileInfo(page).absolutePath() + QLatin1Char('/') + m.next().captured(1);
            EXPECT_TRUE(QFileInfo::exists(target)) << qPrintable(page) << " links " << qPrintable(target);
        }
        // The installed copy is the same page.
        const QString installed = kInstalledHelp + page.mid(source.size());
        QFile copy(installed);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << qPrintable(installed);
        EXPECT_EQ(QString::fromUtf8(copy.readAll()), text) << qPrintable(installed);
    }
    EXPECT_GE(pages, int(std::size(kHelmsteadTopics)) + 2);
}

TEST(Help, TheHelpCommandOpensThePageOrNamesTheMissingFolder)
{
    FakeTree tree;
    FakeHost host {tree.root};
    MainFrame frame(host);
    ASSERT_TRUE(frame.mbCreate());
    alertpane::ScriptedScope prompts;
    {
        HelpScope help(kInstalledHelp);
        frame.mvOnCommand(MainFrame::kCmdHelp);
        EXPECT_EQ(help.opened, QStringList({kInstalledHelp + QStringLiteral("/Helmstead/General.html")}));
        // The guides of the Help menu are pages of the help.
        for (int command : {MainFrame::kCmdAdministrationGuide, MainFrame::kCmdReplicationGuide}) {
            QAction *action = frame.mpoCommandAction(command);
            ASSERT_TRUE(action) << command;
            action->trigger();
        }
        EXPECT_EQ(help.opened,
                  QStringList({kInstalledHelp + QStringLiteral("/Helmstead/General.html"),
                               kInstalledHelp + QStringLiteral("/Helmstead/AdministrationGuide.html"),
                               kInstalledHelp + QStringLiteral("/Helmstead/ReplicationGuide.html")}));
        EXPECT_TRUE(prompts->records().isEmpty());
    }
    const QString missing = hs::test::freshDir() + QStringLiteral("/no-help-here");
    HelpScope help(missing);
    prompts->pushAnswer(IDOK);
    frame.mvOnCommand(MainFrame::kCmdHelp);
    EXPECT_TRUE(help.opened.isEmpty());
    ASSERT_EQ(prompts->records().size(), 1);
    // A guide that cannot open is told as well.
    prompts->pushAnswer(IDOK);
    frame.mvOnCommand(MainFrame::kCmdAdministrationGuide);
    ASSERT_EQ(prompts->records().size(), 2);
    EXPECT_TRUE(prompts->records().last().text.contains(missing)) << qPrintable(prompts->records().last().text);
    EXPECT_TRUE(prompts->records().first().text.contains(missing)) << qPrintable(prompts->records().first().text);
}

// The Help menu offers the web-help switch, checked while it is on; the menu
// item turns it over.
TEST(Help, TheHelpMenuTurnsTheWebHelpSwitchOver)
{
    FakeTree tree;
    FakeHost host {tree.root};
    MainFrame frame(host);
    ASSERT_TRUE(frame.mbCreate());
    QAction *web = frame.mpoCommandAction(hs::appcmd::kUseWebHelp);
    ASSERT_TRUE(web);
    QMenu *help = nullptr;
    for (QAction *menu : frame.menuBar()->actions())
        if (menu->menu() && menu->menu()->actions().contains(web))
            help = menu->menu();
    ASSERT_TRUE(help) << "not in a menu";
    EXPECT_EQ(help->title(), QStringLiteral("&Help"));
    EXPECT_EQ(web->text(), QStringLiteral("Use Tarnwick &Web Help"));
    EXPECT_TRUE(web->isCheckable());
    const bool before = gbUseWebHelp();
    emit help->aboutToShow();
    EXPECT_EQ(web->isChecked(), before);
    web->trigger();
    EXPECT_EQ(gbUseWebHelp(), !before);
    emit help->aboutToShow();
    EXPECT_EQ(web->isChecked(), !before);
    web->trigger();
    EXPECT_EQ(gbUseWebHelp(), before);
}

TEST(Help, LegalNoticesReportAFailureAndTheAboutBoxStays)
{
    alertpane::ScriptedScope prompts;
    CAboutDlg about;
    about.show();
    auto *legal = findControlAs<QPushButton>(&about, CAboutDlg::IDC_LEGAL_NOTICES);
    ASSERT_NE(legal, nullptr);
    {
        // A help folder without the page: before, this threw through the
        // dialog's event loop and ended the program.
        const QString empty = hs::test::freshDir();
        HelpScope help(empty);
        prompts->pushAnswer(IDOK);
        legal->click();
        EXPECT_TRUE(help.opened.isEmpty());
        ASSERT_EQ(prompts->records().size(), 1);
        EXPECT_FALSE(prompts->records().first().text.isEmpty());
        EXPECT_TRUE(about.isVisible());
    }
    HelpScope help(kInstalledHelp);
    legal->click();
    EXPECT_EQ(help.opened, QStringList({kInstalledHelp + QStringLiteral("/Helmstead/LegalNotices.html")}));
}
