// Log Out and Refresh of a vault in the program's own tree while a window of
// the vault is open: the workflow editor with a moved state not yet saved.
// Log Out closes the vault's windows as closing the program does (each with
// changes asks to save, discard or cancel; Cancel keeps the login); Refresh
// of a vault whose archive server stopped says so and keeps the login and
// the window, without a word about logging out.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// The tree's own vault with one workflow of two states.
const char kLogoutSeed[] = R"({
  "vault": "Demo", "database": "DemoDb", "login": "demo_owner",
  "users": [
    { "login": "Admin", "rights": [134217728, 8388608, 2] },
    { "login": "jane", "fullName": "Jane Doe", "rights": [8388608] },
    { "login": "blocked", "rights": [134217728] }
  ],
  "workflows": [
    { "name": "Review", "initial": "Draft",
      "states": [ { "name": "Draft", "x": 40, "y": 140, "rights": [ { "user": "Admin", "bits": "0xCDA38413F" } ] },
                  { "name": "Approved", "x": 440, "y": 140 } ],
      "transitions": [ { "name": "Approve", "from": "Draft", "to": "Approved",
                         "nodes": [[250, 167], [345, 167], [440, 167]], "middle": 2 } ] }
  ]
})";

class VaultLogOut : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        // Each test starts from the seeded workflow (a test saves into it).
        const QString json = hs::test::freshDir(QStringLiteral("logout-seed")) + QStringLiteral("/demo.json");
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kLogoutSeed);
        f.close();
        QString error;
        // The owner password the tree's archive server hands out.
        ASSERT_TRUE(seedVaults(json, QStringLiteral("owner-pw"), &error)) << error.toStdString();
        prompter = std::make_unique<alertpane::ScriptedScope>();
        ASSERT_TRUE(loopbackWithVaults(**prompter));
        app = std::make_unique<HelmsteadApp>(QStringList {QStringLiteral("Helmstead")},
                                             programWithModules({QStringLiteral("Workflow")}));
        ASSERT_TRUE(app->mbInitInstance());
        frame = app->mpoMainFrame();
        ASSERT_TRUE(frame);
        frame->resize(1100, 720);
        frame->show();
        pane = frame->mpoTreePane();
        ASSERT_TRUE(pane);
        mdi = frame->findChild<QMdiArea *>();
        ASSERT_TRUE(mdi);
    }
    void TearDown() override
    {
        if (mdi) {
            // Whatever is still open goes without a question.
            (*prompter)->setUnattended();
            for (QMdiSubWindow *w : mdi->subWindowList())
                delete w;
        }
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
    // Logs in, opens the workflow "Review" by a double click in the tree and
    // drags its state "Approved" 60 units down in the editor.
    void openAndEdit()
    {
        server = childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(server);
        gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
        vault = childItem(server, kVault);
        ASSERT_TRUE(vault);
        QTreeWidgetItem *workflows = childItem(vault, QStringLiteral("Workflows"));
        ASSERT_TRUE(workflows);
        QTreeWidgetItem *review = childItem(workflows, QStringLiteral("Review"));
        ASSERT_TRUE(review);
        QTreeWidget *tree = pane->tree();
        tree->scrollToItem(review);
        const QPoint at = tree->visualItemRect(review).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        window = mdi->activeSubWindow();
        ASSERT_TRUE(window);
        window->showMaximized();
        QCoreApplication::processEvents();
        // The editor: the largest scroll area of the window.
        for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>())
            if (!editor || area->width() * area->height() > editor->width() * editor->height())
                editor = area;
        ASSERT_TRUE(editor);
        // The body of "Approved" (seeded at 440, 140), dragged 60 down; the
        // editor moves what it drags on its 25 ms tick.
        const QPoint body(440 + 30, 140 + 40);
        QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, body);
        QTest::mouseMove(editor->viewport(), body + QPoint(0, 30));
        QTest::qWait(80);
        QTest::mouseMove(editor->viewport(), body + QPoint(0, 60));
        QTest::qWait(80);
        QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, body + QPoint(0, 60));
        QCoreApplication::processEvents();
        HelmsteadView *view = window->findChild<HelmsteadView *>();
        ASSERT_TRUE(view && view->document());
        ASSERT_TRUE(view->document()->isModified());
        ASSERT_EQ(storedTop(), 140);
    }
    // Runs the vault item's menu command of that text (ending at the text,
    // "Log Out" is followed by the user's name).
    bool runVaultCommand(const QString &text)
    {
        bool found = false;
        pane->setMenuRunner([&](QMenu &shown, const QPoint &) -> QAction * {
            for (QAction *action : shown.actions())
                if (action->text().startsWith(text)) {
                    found = true;
                    return action;
                }
            return nullptr;
        });
        pane->tree()->scrollToItem(vault);
        pane->mvOnRightClick(pane->tree()->visualItemRect(vault).center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return found;
    }
    bool loggedIn() const { return vault && vault->text(0) == kVault + QStringLiteral(" (Admin)"); }
    // The top of "Approved" as the vault holds it, read by a login of
    // the test's own.
    int storedTop()
    {
        if (!reader)
            reader = loggedInVault(**prompter);
        SpMgr *mgr = reader ? reader->mpoGetSpMgr(0) : nullptr;
        if (!mgr)
            return -1;
        SpWorkflow *area = mgr->mpoGetSp<SpWorkflow>();
        AutoLst<SpWorkflowInfo> all;
        if (FAILED(area->mhGetWorkflows(all)))
            return -1;
        for (LstPos p = all.GetHeadPosition(); p;) {
            const SpWorkflowInfo *w = all.GetNext(p);
            if (QString(w->moName) != QStringLiteral("Review"))
                continue;
            AutoLst<SpWfObject> records;
            if (FAILED(area->mhGetWorkflowGUIInfo(w->mlID, records)))
                return -1;
            for (LstPos q = records.GetHeadPosition(); q;) {
                const SpWfObject *r = records.GetNext(q);
                if (r->mlType == 2
                    && QString(static_cast<const SpWfStateInfo *>(r)->moName) == QStringLiteral("Approved"))
                    return int(static_cast<const SpWfStateInfo *>(r)->mlTop);
            }
        }
        return -1;
    }

    std::unique_ptr<alertpane::ScriptedScope> prompter;
    std::unique_ptr<HelmsteadApp> app;
    MainFrame *frame = nullptr;
    PropertiesBar *pane = nullptr;
    QMdiArea *mdi = nullptr;
    QTreeWidgetItem *server = nullptr;
    QTreeWidgetItem *vault = nullptr;
    QPointer<QMdiSubWindow> window;
    QPointer<QAbstractScrollArea> editor;
    VaultInfo *reader = nullptr;
};

TEST_F(VaultLogOut, LogOutAsksToSaveTheOpenEditorAndCancelKeepsTheLogin)
{
    ASSERT_NO_FATAL_FAILURE(openAndEdit());
    ASSERT_TRUE(loggedIn());

    // Cancel: the window, its edit and the login stay.
    (*prompter)->clearRecords();
    (*prompter)->pushAnswer(IDCANCEL);
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Log Out")));
    QStringList said = messages(**prompter);
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].endsWith(QStringLiteral("has been changed. Do you want to save the changes?")))
        << said[0].toStdString();
    EXPECT_TRUE(window) << "the editor closed although the question was cancelled";
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(storedTop(), 140);

    // Yes: the edit is saved, the window closes, the vault logs out.
    (*prompter)->clearRecords();
    (*prompter)->pushAnswer(IDYES);
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Log Out")));
    said = messages(**prompter);
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_FALSE(window) << "the editor stayed open after the log-out";
    EXPECT_TRUE(mdi->subWindowList().isEmpty());
    EXPECT_EQ(vault->text(0), kVault);
    EXPECT_EQ(storedTop(), 200);
}

TEST_F(VaultLogOut, LogOutWithNoDiscardsTheEditAndLogsOut)
{
    ASSERT_NO_FATAL_FAILURE(openAndEdit());
    (*prompter)->clearRecords();
    (*prompter)->pushAnswer(IDNO);
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Log Out")));
    EXPECT_EQ(messages(**prompter).size(), 1);
    EXPECT_FALSE(window);
    EXPECT_EQ(vault->text(0), kVault);
    EXPECT_EQ(storedTop(), 140);
}

TEST_F(VaultLogOut, RefreshWithTheArchiveServerStoppedKeepsTheOpenWindowAndSaysNothingOfLoggingOut)
{
    ASSERT_NO_FATAL_FAILURE(openAndEdit());
    daemon.stop();
    (*prompter)->clearRecords();
    for (int i = 0; i < 4; ++i)
        (*prompter)->pushAnswer(IDOK);
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Refresh")));
    const QStringList said = messages(**prompter);
    ASSERT_FALSE(said.isEmpty());
    // The connection error; nothing asks to close windows before logging
    // out, and the vault stays logged in with its window.
    for (const QString &text : said) {
        EXPECT_FALSE(text.contains(QStringLiteral("logging out"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("connect"))) << text.toStdString();
    }
    ASSERT_TRUE(window);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(loggedIn());
}

} // namespace
