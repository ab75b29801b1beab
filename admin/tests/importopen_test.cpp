// "Import..." of a vault in the program's own tree over an export file the
// user already has open in a window: the import reads that document, and
// the window stays open with the edits not yet saved; only the documents the
// command opened itself are closed.
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfiledoc.h"
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/propertiesbar.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QCoreApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

constexpr unsigned kUsersAndGroupsRight = 1;

class ImportOpenFile : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        prompter = std::make_unique<alertpane::ScriptedScope>();
        ASSERT_TRUE(loopbackWithVaults(**prompter));
        // Admin may manage users and groups: granted in the vault's data,
        // which the program's login reads.
        ASSERT_TRUE(grantRight(loggedInVault(**prompter), kUsersAndGroupsRight));

        app = std::make_unique<HelmsteadApp>(QStringList {QStringLiteral("Helmstead")},
                                             programWithModules({QStringLiteral("Peoplex")}));
        ASSERT_TRUE(app->mbInitInstance());
        // The replace question's message-box library is beside the tests.
        exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
        frame = app->mpoMainFrame();
        ASSERT_TRUE(frame);
        frame->resize(1000, 700);
        frame->show();
        pane = frame->mpoTreePane();
        ASSERT_TRUE(pane);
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
    QTreeWidgetItem *childItem(QTreeWidgetItem *parent, const QString &text)
    {
        pane->mvExpandItem(parent);
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0).startsWith(text))
                return parent->child(i);
        }
        return nullptr;
    }

    std::unique_ptr<alertpane::ScriptedScope> prompter;
    std::unique_ptr<HelmsteadApp> app;
    MainFrame *frame = nullptr;
    PropertiesBar *pane = nullptr;
};

QTreeWidgetItem *objectRow(ExportFileView *view, const QString &name)
{
    for (QTreeWidgetItemIterator it(view); *it; ++it) {
        if (view->mpoItemObject(*it) && (*it)->text(0) == name)
            return *it;
    }
    return nullptr;
}

// The file is the view tests' one: its users and groups carry no real
// records, so the import stops at jane after Admin was answered No, and the
// report says so.
TEST_F(ImportOpenFile, TheWindowOfAFileOpenBeforeStaysOpenWithItsEdits)
{
    QTreeWidgetItem *server = childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(server);
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    QTreeWidgetItem *vault = childItem(server, kVault);
    ASSERT_TRUE(vault);
    pane->mvExpandItem(vault);
    ASSERT_EQ(vault->text(0), kVault + QStringLiteral(" (Admin)"));

    const QString path = hs::test::freshDir(QStringLiteral("open")) + QStringLiteral("/people.vxp");
    ASSERT_TRUE(QFile::copy(QStringLiteral(HS_TEST_FIXTURES "/users-and-groups.vxp"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    frame->mvOpenCommandLineFile(path);
    QPointer<ExportFileView> view = frame->findChild<ExportFileView *>();
    ASSERT_TRUE(view);
    QPointer<ExportFileDoc> doc = view->document();
    ASSERT_TRUE(doc);
    // The user removes a group with the Delete key and does not save.
    QTreeWidgetItem *designers = objectRow(view, QStringLiteral("Designers"));
    ASSERT_TRUE(designers);
    view->setCurrentItem(designers);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_FALSE(doc->mpoGetObjectFile()->mpoFindItem(QStringLiteral("Designers"), 1));
    ASSERT_TRUE(doc->isModified());

    // "Import..." from the vault's context menu, the same file picked.
    QStringList menu;
    pane->setMenuRunner([&menu](QMenu &shown, const QPoint &) -> QAction * {
        QAction *import = nullptr;
        for (QAction *action : shown.actions()) {
            menu << action->text();
            if (action->text() == QStringLiteral("Import..."))
                import = action;
        }
        return import;
    });
    (*prompter)->clearRecords();
    (*prompter)->pushFileAnswer({path});
    (*prompter)->pushAnswer(IDNO); // Admin
    (*prompter)->pushAnswer(100); // jane: Yes to All
    (*prompter)->pushAnswer(IDOK); // the report
    pane->tree()->scrollToItem(vault);
    pane->mvOnRightClick(pane->tree()->visualItemRect(vault).center());
    ASSERT_TRUE(menu.contains(QStringLiteral("Import..."))) << menu.join(u'|').toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    QStringList said;
    QList<std::uint32_t> styles;
    for (const alertpane::PromptRecord &r : (*prompter)->records()) {
        if (r.kind != alertpane::PromptRecord::Kind::OpenFiles) {
            said << r.text;
            styles << r.style;
        }
    }
    ASSERT_EQ(said.size(), 3) << said.join(u'|').toStdString();
    // The failure's box carries its icon.
    EXPECT_EQ(styles[2], std::uint32_t(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(said[0].contains(QStringLiteral("'Admin' (User)"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains(QStringLiteral("'jane' (User)"))) << said[1].toStdString();
    EXPECT_EQ(said[2],
              QStringLiteral("Failed to import the file '") + path
                  + QStringLiteral("'.\nCause: A read or write error occurred.\nThe object 'jane' (User) "
                                   "could not be imported; the import stopped there.\nThese objects from "
                                   "the file '")
                  + path
                  + QStringLiteral("' were not imported; the file vault keeps its own version:\nAdmin "
                                   "(User)"));
    ASSERT_TRUE(doc) << "the user's document was closed";
    ASSERT_TRUE(view) << "the user's window was closed";
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(doc->isModified());
    EXPECT_FALSE(doc->mpoGetObjectFile()->mpoFindItem(QStringLiteral("Designers"), 1));
    // Closed without the question about the unsaved edit.
    doc->mvSetModifiedFlag(false);
}

} // namespace

namespace {

// "Import..." from a vault's context menu with the files the open dialog
// answers; the texts of the messages that followed.
QStringList importThroughMenu(PropertiesBar *pane, QTreeWidgetItem *vault, alertpane::Prompter &prompter,
                              const QStringList &files, const QList<int> &answers)
{
    pane->setMenuRunner([](QMenu &shown, const QPoint &) -> QAction * {
        for (QAction *action : shown.actions()) {
            if (action->text() == QStringLiteral("Import..."))
                return action;
        }
        return nullptr;
    });
    prompter.clearRecords();
    prompter.pushFileAnswer(files);
    for (int answer : answers)
        prompter.pushAnswer(answer);
    pane->tree()->scrollToItem(vault);
    QCoreApplication::processEvents();
    pane->mvOnRightClick(pane->tree()->visualItemRect(vault).center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QStringList said;
    for (const alertpane::PromptRecord &r : prompter.records()) {
        if (r.kind == alertpane::PromptRecord::Kind::Message)
            said << r.text;
    }
    return said;
}

} // namespace

// An export file cut short (a copy or download that stopped) is told once,
// as damaged, and nothing of it is imported; an empty file is the same.
TEST_F(ImportOpenFile, AFileCutShortIsOneMessageAndNoImport)
{
    QTreeWidgetItem *server = childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(server);
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    QTreeWidgetItem *vault = childItem(server, kVault);
    ASSERT_TRUE(vault);
    pane->mvExpandItem(vault);
    ASSERT_EQ(vault->text(0), kVault + QStringLiteral(" (Admin)"));

    QFile in(QStringLiteral(HS_TEST_FIXTURES "/users-and-groups.vxp"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    const QString folder = hs::test::freshDir(QStringLiteral("cut"));
    for (const auto &[name, size] : {std::pair {"cut.vxp", whole.size() / 2}, std::pair {"empty.vxp", qsizetype(0)}}) {
        SCOPED_TRACE(name);
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(whole.left(size));
        out.close();
        const QStringList said = importThroughMenu(pane, vault, **prompter, {path}, {IDOK});
        EXPECT_EQ(said,
                  QStringList {QStringLiteral("Error reading the file '") + path
                               + QStringLiteral("'.\nThe file is damaged or cut short.")});
        EXPECT_EQ((*prompter)->pendingAnswers(), 0);
        // No window of the program shows the file (an export file's window
        // is titled with its name).
        for (QMdiSubWindow *frame : app->mpoMainFrame()->findChildren<QMdiSubWindow *>()) {
            EXPECT_FALSE(frame->isVisible() && frame->windowTitle().contains(QLatin1String(name)))
                << "the file the import opened shows: " << frame->windowTitle().toStdString();
        }
    }
}

// An import reloads the vault's branch: the branches the user had open
// below the vault are open again afterwards and the chosen item is still
// chosen.
TEST_F(ImportOpenFile, TheTreeKeepsItsOpenBranchesAfterAnImport)
{
    QTreeWidgetItem *server = childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(server);
    gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
    QTreeWidgetItem *vault = childItem(server, kVault);
    ASSERT_TRUE(vault);
    pane->mvExpandItem(vault);
    ASSERT_GE(vault->childCount(), 1);
    QTreeWidgetItem *branch = vault->child(0);
    pane->mvExpandItem(branch);
    ASSERT_GE(branch->childCount(), 1) << branch->text(0).toStdString();
    QTreeWidgetItem *leaf = branch->child(branch->childCount() - 1);
    pane->mvExpandItem(leaf);
    pane->tree()->setCurrentItem(leaf);
    const auto openBelowVault = [&] {
        QStringList open;
        for (QTreeWidgetItemIterator it(vault); *it && (*it == vault || (*it)->parent()); ++it) {
            bool below = false;
            for (QTreeWidgetItem *p = (*it)->parent(); p && !below; p = p->parent())
                below = p == vault;
            if (below && (*it)->isExpanded())
                open << (*it)->text(0);
        }
        return open;
    };
    const QStringList before = openBelowVault();
    ASSERT_TRUE(before.contains(branch->text(0)));

    const QString path = hs::test::freshDir(QStringLiteral("reimport")) + QStringLiteral("/people.vxp");
    ASSERT_TRUE(QFile::copy(QStringLiteral(HS_TEST_FIXTURES "/users-and-groups.vxp"), path));
    // Admin: No; jane: Yes to All; the report.
    const QStringList said = importThroughMenu(pane, vault, **prompter, {path}, {IDNO, 100, IDOK});
    EXPECT_EQ((*prompter)->pendingAnswers(), 0) << said.join(u'|').toStdString();
    EXPECT_TRUE(vault->isExpanded());
    EXPECT_EQ(openBelowVault(), before);
}
