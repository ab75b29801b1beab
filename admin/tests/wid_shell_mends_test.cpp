// The administration program as a user drives it, over the shared vault
// fixture: printing a vault's and an archive server's properties through
// File > Print into a PDF file and File > Print Preview; a vault whose
// archive server was down at its first login lists its nodes once the login
// from the dialog that comes back succeeds; the main window's title names
// the program once; and the tool rows show pictures, never letters. A vault
// whose login did not succeed can be expanded again once its server is back,
// and a logged-in vault still shows its login after its server was reloaded.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"

#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace treetest;

namespace {

QString screenshots()
{
    const QString dir = QDir(QStringLiteral(HS_BIN_DIR)).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    return dir;
}

// The text of a PDF file as a reader extracts it (poppler's pdftotext).
QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The sizes in points that the text of a PDF file (as the framework writes
// it) is set in, read from its page streams: each text run's font size
// times the text matrix and the transformations in force.
QList<double> pdfTextSizes(const QString &pdf)
{
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<double> sizes;
    qsizetype from = 0;
    while ((from = bytes.indexOf("stream\n", from)) >= 0) {
        const qsizetype start = from + 7;
        const qsizetype end = bytes.indexOf("endstream", start);
        if (end < 0)
            break;
        from = end + 9;
        QByteArray packed = bytes.mid(start, end - start);
        const quint32 hint = quint32(packed.size()) * 8;
        packed.prepend(char(hint & 0xff)).prepend(char((hint >> 8) & 0xff));
        packed.prepend(char((hint >> 16) & 0xff)).prepend(char((hint >> 24) & 0xff));
        const QByteArray content = qUncompress(packed);
        if (!content.contains(" Tf"))
            continue;
        // Affine matrices as PDF writes them: a b c d e f.
        using Matrix = std::array<double, 6>;
        auto multiply = [](const Matrix &m, const Matrix &n) {
            return Matrix {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
                           m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
                           m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
        };
        Matrix ctm {1, 0, 0, 1, 0, 0};
        Matrix tm {1, 0, 0, 1, 0, 0};
        QList<Matrix> saved;
        QList<double> operands;
        double fontSize = 0;
        for (const QByteArray &token : content.simplified().split(' ')) {
            bool number = false;
            const double value = token.toDouble(&number);
            if (number) {
                operands << value;
                continue;
            }
            if (token.startsWith('/') || token.startsWith('<'))
                continue;
            const auto last = [&](int n) {
                return operands.size() >= n ? operands.mid(operands.size() - n) : QList<double>();
            };
            if (token == "q") {
                saved << ctm;
            } else if (token == "Q" && !saved.isEmpty()) {
                ctm = saved.takeLast();
            } else if (token == "cm" && last(6).size() == 6) {
                const QList<double> m = last(6);
                ctm = multiply(Matrix {m[0], m[1], m[2], m[3], m[4], m[5]}, ctm);
            } else if (token == "Tf" && last(1).size() == 1) {
                fontSize = last(1)[0];
            } else if (token == "Tm" && last(6).size() == 6) {
                const QList<double> m = last(6);
                tm = Matrix {m[0], m[1], m[2], m[3], m[4], m[5]};
            } else if (token == "Tj" || token == "TJ") {
                const Matrix whole = multiply(tm, ctm);
                sizes << std::round(fontSize * std::hypot(whole[2], whole[3]) * 10) / 10;
            }
            operands.clear();
        }
    }
    return sizes;
}

class ShellMends : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        prompter = std::make_unique<alertpane::ScriptedScope>();
        // The error boxes of a failed login are answered as their default.
        (*prompter)->setUnansweredHandler([](const alertpane::PromptRecord &) {});
        ASSERT_TRUE(loopbackWithVaults(**prompter));
        app = std::make_unique<HelmsteadApp>(
            QStringList {QStringLiteral("Helmstead")},
            programWithModules({QStringLiteral("SampleModule"), QStringLiteral("Journex")}));
        ASSERT_TRUE(app->mbInitInstance());
        frame = app->mpoMainFrame();
        ASSERT_TRUE(frame);
        frame->resize(1100, 720);
        frame->show();
        pane = frame->mpoTreePane();
        ASSERT_TRUE(pane);
        serverItem = childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(serverItem);
        vaultItem = childItem(serverItem, kVault);
        ASSERT_TRUE(vaultItem);
    }
    void TearDown() override
    {
        if (frame)
            frame->close();
        if (app)
            app->miExitInstance(0);
        app.reset();
        prompter.reset();
        TreeWorld::TearDown();
    }
    QTreeWidgetItem *childItem(QTreeWidgetItem *parent, const QString &text, bool expand = true)
    {
        if (expand)
            pane->mvExpandItem(parent);
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0).startsWith(text))
                return parent->child(i);
        }
        return nullptr;
    }
    // The archive server again on its port, with the data it had.
    void restartServer(std::uint16_t port)
    {
        vk::DaemonConfig config;
        config.dataDir = dir + QStringLiteral("/vault-server");
        config.port = port;
        config.discovery = false;
        config.socketPath = QStringLiteral("-");
        config.logRequests = false;
        QString error;
        ASSERT_TRUE(daemon.start(config, &error)) << error.toStdString();
    }
    // Opens a node's view as a double click does; the view is then active.
    void openView(QTreeWidgetItem *item)
    {
        ASSERT_TRUE(pane->mbActivateNode(item, TreeCtrl2::mpoGetItemNode(item)));
        QCoreApplication::processEvents();
        ASSERT_TRUE(frame->mpoMdiArea()->activeSubWindow());
    }
    // File > Print into a PDF file, the print dialog confirmed; the text
    // of the printed file.
    QString printToPdf(const QString &name)
    {
        const QString pdf = hs::test::freshDir() + QLatin1Char('/') + name;
        frame->printer().setOutputFormat(QPrinter::PdfFormat);
        frame->printer().setOutputFileName(pdf);
        (*prompter)->pushModalAnswer(QDialog::Accepted);
        frame->mvUpdateCommandUI();
        EXPECT_TRUE(frame->mpoCommandAction(MainFrame::kCmdPrint)->isEnabled());
        frame->mvOnCommand(MainFrame::kCmdPrint);
        EXPECT_EQ((*prompter)->pendingAnswers(), 0) << "the print dialog did not run";
        EXPECT_TRUE(QFileInfo(pdf).size() > 0) << "nothing was printed";
        return pdfText(pdf);
    }

    std::unique_ptr<alertpane::ScriptedScope> prompter;
    std::unique_ptr<HelmsteadApp> app;
    MainFrame *frame = nullptr;
    PropertiesBar *pane = nullptr;
    QTreeWidgetItem *serverItem = nullptr;
    QTreeWidgetItem *vaultItem = nullptr;
};

} // namespace

TEST_F(ShellMends, PrintWritesTheVaultsAndTheServersPropertiesAndPreviewShowsThePage)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing; scripts/install-deps.sh installs it";
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    pane->mvExpandItem(vaultItem);
    ASSERT_GE(vaultItem->childCount(), 1);
    openView(vaultItem);
    const QString vaultText = printToPdf(QStringLiteral("vault.pdf"));
    for (const char *expected : {"File Vault Properties", "File vault name:", "Demo", "Archive server:", "127.0.0.1",
                                 "Archive version:", "Database name:", "DemoDb", "Description:", "The demo vault"})
        EXPECT_TRUE(vaultText.contains(QLatin1String(expected))) << expected << " missing in:\n"
                                                                 << vaultText.toStdString();
    // A second print of the same view prints the same page again.
    EXPECT_TRUE(printToPdf(QStringLiteral("again.pdf")).contains(QStringLiteral("File vault name:")));

    // Print Preview shows the page: one page, painted every time the
    // preview asks (opening and zooming).
    int pages = 0;
    QImage shot;
    (*prompter)->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        dialog.resize(900, 700);
        dialog.show();
        QCoreApplication::processEvents();
        auto *preview = dialog.findChild<QPrintPreviewWidget *>();
        ASSERT_TRUE(preview);
        preview->updatePreview();
        QCoreApplication::processEvents();
        pages = preview->pageCount();
        preview->zoomIn();
        preview->updatePreview();
        QCoreApplication::processEvents();
        shot = dialog.grab().toImage();
    });
    frame->mvOnCommand(MainFrame::kCmdPrintPreview);
    EXPECT_EQ(pages, 1);
    ASSERT_FALSE(shot.isNull());
    shot.save(screenshots() + QStringLiteral("/print-preview-vault.png"));

    // The archive server's view prints its name and port.
    openView(serverItem);
    const QString serverText = printToPdf(QStringLiteral("server.pdf"));
    for (const QString &expected :
         {QStringLiteral("Archive Server Properties"), QStringLiteral("Server name:"), QStringLiteral("127.0.0.1"),
          QStringLiteral("Port number:"), QString::number(daemon.port())})
        EXPECT_TRUE(serverText.contains(expected)) << expected.toStdString() << " missing in:\n"
                                                   << serverText.toStdString();
}

TEST_F(ShellMends, ALoginAfterTheServerCameBackListsTheVaultsNodes)
{
    const std::uint16_t port = daemon.port();
    daemon.stop();
    // The first login fails: the archive server is down. The login dialog
    // comes back; the server is up again by then, and that login works.
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    (*prompter)->pushModalAnswer(QDialog::Rejected, [this, port](QDialog &dialog) {
        restartServer(port);
        findControlAs<QLineEdit>(&dialog, gatepane::kIdUser)->setText(QStringLiteral("Admin"));
        findControlAs<QLineEdit>(&dialog, gatepane::kIdPassword)->setText(kAdminPassword);
        findControlAs<QPushButton>(&dialog, gatepane::kIdOk)->click();
    });
    pane->mvExpandItem(vaultItem);
    EXPECT_EQ((*prompter)->pendingAnswers(), 0) << "the login dialog did not come back";
    EXPECT_EQ(vaultItem->text(0), kVault + QStringLiteral(" (Admin)"));
    EXPECT_GE(vaultItem->childCount(), 1) << "logged in, but the vault lists no nodes";
    bool failureTold = false;
    for (const auto &record : (*prompter)->records())
        failureTold = failureTold || record.text.contains(QStringLiteral("connect"), Qt::CaseInsensitive);
    EXPECT_TRUE(failureTold) << "the first login's failure was not told";
    pane->tree()->setCurrentItem(vaultItem);
    pane->tree()->expandItem(vaultItem);
    QCoreApplication::processEvents();
    frame->grab().save(screenshots() + QStringLiteral("/relogin-after-server-restart.png"));
}

// A login that does not succeed (the archive server stopped, the login
// dialog then cancelled) leaves the vault item with its expand arrow; the
// administrator expands it again once the server is back, and that
// expansion logs in and lists the vault's nodes.
TEST_F(ShellMends, AVaultWhoseLoginFailedExpandsAgainOnceTheServerIsBack)
{
    const std::uint16_t port = daemon.port();
    daemon.stop();
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    (*prompter)->pushModalAnswer(QDialog::Rejected);
    QTreeWidget *tree = pane->tree();
    tree->expandItem(vaultItem);
    EXPECT_EQ((*prompter)->pendingAnswers(), 0) << "the login dialog did not run twice";
    EXPECT_FALSE(vaultItem->isExpanded());
    ASSERT_EQ(vaultItem->childCount(), 1) << "the item lost its expand arrow";
    EXPECT_EQ(TreeCtrl2::mpoGetItemNode(vaultItem->child(0)), nullptr) << "a placeholder";
    EXPECT_EQ(vaultItem->text(0), kVault);

    restartServer(port);
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    tree->expandItem(vaultItem);
    EXPECT_EQ((*prompter)->pendingAnswers(), 0) << "expanding again did not log in";
    EXPECT_TRUE(vaultItem->isExpanded());
    EXPECT_EQ(vaultItem->text(0), kVault + QStringLiteral(" (Admin)"));
    ASSERT_GE(vaultItem->childCount(), 1);
    EXPECT_NE(TreeCtrl2::mpoGetItemNode(vaultItem->child(0)), nullptr) << "the vault lists no nodes";
}

// Creating a vault answers "reload the server" (the new vault is listed):
// the server's vault items are made again. A vault that was logged in stays
// logged in and its item still names its user; expanding it asks no login.
TEST_F(ShellMends, ReloadingTheServerAfterAVaultWasCreatedKeepsTheOtherVaultsLogin)
{
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    pane->tree()->expandItem(vaultItem);
    ASSERT_EQ(vaultItem->text(0), kVault + QStringLiteral(" (Admin)"));

    pane->mvApplyCmdResult(AdminNode::cmcReload, serverItem, TreeCtrl2::mpoGetItemNode(serverItem));
    vaultItem = childItem(serverItem, kVault, false);
    ASSERT_TRUE(vaultItem);
    EXPECT_EQ(vaultItem->text(0), kVault + QStringLiteral(" (Admin)")) << "the vault looks logged out";
    (*prompter)->clearRecords();
    pane->tree()->expandItem(vaultItem);
    for (const auto &record : (*prompter)->records())
        ADD_FAILURE() << "asked again: " << record.text.toStdString();
    ASSERT_GE(vaultItem->childCount(), 1);
    EXPECT_NE(TreeCtrl2::mpoGetItemNode(vaultItem->child(0)), nullptr) << "the vault lists no nodes";
}

TEST_F(ShellMends, TheMainWindowsTitleNamesTheProgramOnce)
{
    const QString product =
        TSS_internal(22, QStringLiteral("TS"), QString(), goGetProductName() + QStringLiteral(" Administration"));
    // The desktop appends the application's display name to every window
    // title that does not end with it: it must not be the product's title.
    EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains(product))
        << "the desktop would add \"" << product.toStdString() << "\" to every title";
    EXPECT_EQ(alertpane::defaultCaption(), product) << "the program's boxes carry its title";
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    pane->mvExpandItem(vaultItem);
    openView(vaultItem);
    frame->mpoMdiArea()->activeSubWindow()->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->windowTitle().count(product), 1) << frame->windowTitle().toStdString();
    EXPECT_TRUE(frame->windowTitle().contains(kVault)) << frame->windowTitle().toStdString();
}

TEST_F(ShellMends, ToolRowsShowPicturesNotLetters)
{
    // The main window with the program's own log open (the log viewer's
    // tool row) and a vault's view.
    frame->mvOnCommand(MainFrame::kCmdClientLog);
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->mpoMdiArea()->activeSubWindow()) << "the client log did not open";
    frame->mpoMdiArea()->activeSubWindow()->showMaximized();
    QCoreApplication::processEvents();
    frame->grab().save(screenshots() + QStringLiteral("/client-log-toolbar.png"));
    EXPECT_EQ(hs::test::letterPictures(frame), QStringList());
    QLineEdit *search = nullptr;
    for (QLineEdit *edit : frame->mpoMdiArea()->activeSubWindow()->findChildren<QLineEdit *>())
        if (controlId(edit) == 11002)
            search = edit;
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->text().isEmpty()) << "the log's search box starts with " << search->text().toStdString();

    // The check can see a letter: a tool row button that shows one fails it.
    QPushButton letter(QStringLiteral("S"), frame->mpoMdiArea()->activeSubWindow());
    letter.show();
    EXPECT_EQ(hs::test::letterPictures(frame).size(), 1);
}

// File > Print sets a vault's properties page at the sizes of its layout
// (the title 18 points, the lines 9.6, the header 7.2: dots of a 600 dpi
// page) whatever the printer's resolution, as the preview shows them.
TEST_F(ShellMends, PrintSetsThePageInTheLayoutsSizesAtAnyResolution)
{
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    pane->mvExpandItem(vaultItem);
    openView(vaultItem);
    const auto printed = [&](int dpi) {
        frame->printer().setResolution(dpi);
        const QString pdf = hs::test::freshDir() + QStringLiteral("/at%1.pdf").arg(dpi);
        frame->printer().setOutputFormat(QPrinter::PdfFormat);
        frame->printer().setOutputFileName(pdf);
        (*prompter)->pushModalAnswer(QDialog::Accepted);
        frame->mvOnCommand(MainFrame::kCmdPrint);
        QList<double> sizes = pdfTextSizes(pdf);
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        return sizes;
    };
    const QList<double> expected {7.2, 9.6, 18.0};
    for (int dpi : {1200, 600, 300, 96}) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(printed(dpi), expected);
    }
}
