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
#include "outside/wordhall/helptopics.h"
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
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kInstalledHelp = QStringLiteral(HS_BIN_DIR "/help");
const QString kSourceTree = QDir::cleanPath(QStringLiteral(HS_TEST_SOURCE_DIR "/../.."));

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

// The text of the title element of an HTML page; empty when none.
QString helpPageTitle(const QString &page)
{
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    return title.match(QString::fromUtf8(f.readAll())).captured(1).trimmed();
}

// The string literals of a piece of C++ code.
QStringList helpLiteralsOf(const QString &code)
{
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QStringList out;
    for (auto m = literal.globalMatch(code); m.hasNext();)
        out << m.next().captured(1);
    return out;
}

// The body of the function defined as `name(` in `code`, from its opening
// brace to the matching one; empty when there is no definition.
QString helpFunctionBody(const QString &code, const QString &name)
{
    const QRegularExpression head(QStringLiteral("::") + QRegularExpression::escape(name)
                                  + QStringLiteral("\\([^;{]*\\)[^;{]*\\{"));
    const QRegularExpressionMatch m = head.match(code);
    if (!m.hasMatch())
        return QString();
    int depth = 1;
    qsizetype i = m.capturedEnd();
    for (; i < code.size() && depth > 0; ++i) {
        if (code[i] == QLatin1Char('{'))
            ++depth;
        else if (code[i] == QLatin1Char('}'))
            --depth;
    }
    return code.mid(m.capturedEnd(), i - m.capturedEnd());
}

// Every topic the source asks for, with the source file it is in: the
// literals of each help call (with the lambda it stands in, where the topic
// is chosen there), the bodies of the functions that choose a topic, the
// views' dialog names and the wizard pages' sections.
QList<QPair<QString, QString>> helpAskedTopics()
{
    QList<QPair<QString, QString>> out;
    static const QRegularExpression call(QStringLiteral("\\bm(?:b|zb)ShowHelp(?:OrTell)?\\(|\\bmvShowHelpTopic\\("));
    static const QRegularExpression literalTopic(
        QStringLiteral("\\bm(?:b|zb)ShowHelp(?:OrTell)?\\([^,]+,\\s*(?:QStringLiteral\\()?\""));
    static const QRegularExpression dialogName(
        QStringLiteral("moDialogName\\(\\) const override \\{ return QStringLiteral\\(\"([^\"]+)\"\\)"));
    static const QRegularExpression pageSection(
        QStringLiteral("(?:CreateVaultPage|CWizardPage)\\(pk[A-Za-z]+,\\s*QStringLiteral\\(\"([^\"]+)\"\\)"));
    const QStringList topicFunctions = {QStringLiteral("soHelpTopic"), QStringLiteral("moHelpTopic"),
                                        QStringLiteral("mvOnHelpContents"), QStringLiteral("goGuideTopic"),
                                        QStringLiteral("mvShowHelp")};
    for (const QString &area :
         {QStringLiteral("admin"), QStringLiteral("cards"), QStringLiteral("modules"), QStringLiteral("shared"),
          QStringLiteral("controls"), QStringLiteral("webconnection")}) {
        QDirIterator it(kSourceTree + QLatin1Char('/') + area, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/tests/")))
                continue;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString code = QString::fromUtf8(f.readAll());
            const QString where = QDir(kSourceTree).relativeFilePath(path);
            const auto add = [&](const QStringList &names) {
                for (const QString &name : names)
                    out.append({name, where});
            };
            for (auto m = call.globalMatch(code); m.hasNext();) {
                const QRegularExpressionMatch at = m.next();
                const qsizetype end = code.indexOf(QLatin1Char(';'), at.capturedStart());
                qsizetype begin = at.capturedStart();
                if (!literalTopic.match(code, begin).hasMatch()
                    || literalTopic.match(code, begin).capturedStart() != begin) {
                    // The topic is chosen before the call, in the lambda of
                    // the button's connection.
                    const qsizetype connect = code.lastIndexOf(QStringLiteral("connect("), begin);
                    if (connect >= 0 && code.mid(connect, begin - connect).count(QLatin1Char('\n')) < 20)
                        begin = connect;
                }
                add(helpLiteralsOf(code.mid(begin, end - begin)));
            }
            for (const QString &function : topicFunctions)
                add(helpLiteralsOf(helpFunctionBody(code, function)));
            if (call.match(code).hasMatch() || path.contains(QStringLiteral("/vaultcreation/"))) {
                for (auto m = dialogName.globalMatch(code); m.hasNext();)
                    add({m.next().captured(1)});
                for (auto m = pageSection.globalMatch(code); m.hasNext();)
                    add({m.next().captured(1)});
            }
        }
    }
    return out;
}

} // namespace

// Every topic of the table has its installed page with a title, and every
// topic the code asks for is a topic of the table (a file name of the table
// stands beside it in the calls).
TEST(Help, EveryTopicTheCodeAsksForHasItsPage)
{
    ASSERT_TRUE(QFileInfo(kInstalledHelp).isDir()) << "the build copies docs/help to " << qPrintable(kInstalledHelp);
    QSet<QString> topics, files;
    for (const hs::help::Topic &t : hs::help::topics()) {
        const QString page = StrWnd::moResolveHelpPage(kInstalledHelp, t.topic, t.file);
        EXPECT_EQ(page, kInstalledHelp + QLatin1Char('/') + t.page) << qPrintable(t.file + QLatin1Char('/') + t.topic);
        EXPECT_FALSE(helpPageTitle(page).isEmpty()) << qPrintable(page) << " has no title";
        topics.insert(t.topic);
        files.insert(t.file);
    }
    const QList<QPair<QString, QString>> asked = helpAskedTopics();
    ASSERT_FALSE(asked.isEmpty()) << "no help call found under " << qPrintable(kSourceTree);
    int named = 0;
    for (const auto &[name, where] : asked) {
        if (name.isEmpty())
            continue;
        ++named;
        EXPECT_TRUE(topics.contains(name) || files.contains(name))
            << qPrintable(where) << " asks for the topic \"" << qPrintable(name) << "\", which has no page";
    }
    EXPECT_GT(named, 0);
    // The names the table refuses: nothing that would leave the folder.
    struct Row
    {
        const char *name;
        QString topic, file;
    };
    const Row refused[] = {
        {"unknown topic", QStringLiteral("NoSuchTopic"), QStringLiteral("Helmstead")},
        {"empty topic", QString(), QStringLiteral("Helmstead")},
        {"unknown help file", QStringLiteral("General"), QStringLiteral("NoSuchModule")},
        {"topic leaving the folder", QStringLiteral("../index"), QStringLiteral("Helmstead")},
        {"file leaving the folder", QStringLiteral("General"), QStringLiteral("..")},
        {"absolute file", QStringLiteral("General"), QStringLiteral("/etc")},
    };
    for (const Row &row : refused)
        EXPECT_EQ(StrWnd::moResolveHelpPage(kInstalledHelp, row.topic, row.file), QString()) << row.name;
    EXPECT_EQ(StrWnd::moHelpIndexPage(kInstalledHelp, QStringLiteral("Helmstead")),
              kInstalledHelp + QStringLiteral("/Helmstead/index.html"));
    EXPECT_EQ(StrWnd::moHelpIndexPage(kInstalledHelp, QStringLiteral("NoSuchModule")),
              kInstalledHelp + QStringLiteral("/index.html"));
}

TEST(Help, EveryLinkOfTheSourcePagesLeadsToAFile)
{
    const QString source = kSourceTree + QStringLiteral("/docs/help");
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
    EXPECT_GT(pages, 0);
}

// Every page of the table is reached from the index pages by links.
TEST(Help, TheIndexLeadsToEveryPage)
{
    const QString source = QDir::cleanPath(kSourceTree + QStringLiteral("/docs/help"));
    QSet<QString> reached;
    QStringList queue {source + QStringLiteral("/index.html")};
    const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)"));
    while (!queue.isEmpty()) {
        const QString page = QDir::cleanPath(queue.takeFirst());
        if (reached.contains(page) || !page.endsWith(QStringLiteral(".html")))
            continue;
        reached.insert(page);
        QFile f(page);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (auto m = link.globalMatch(QString::fromUtf8(f.readAll())); m.hasNext();)
            queue << QFileInfo(page).absolutePath() + QLatin1Char('/') + m.next().captured(1);
    }
    for (const hs::help::Topic &t : hs::help::topics())
        EXPECT_TRUE(reached.contains(source + QLatin1Char('/') + t.page)) << qPrintable(t.page) << " is not linked";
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
