// The workflow editor in the program's own window: a click on a state's
// name opens the state's properties, and File > Exit with text typed into
// them but not applied asks to apply, discard or cancel before the
// editor's own question; Cancel keeps the program, the window and the text.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/wordhall/controlid.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// The tree's own vault with one workflow of two states.
const char kPropsExitSeed[] = R"({
  "vault": "Demo", "database": "DemoDb", "login": "demo_owner",
  "users": [ { "login": "Admin", "rights": [134217728, 8388608, 2] } ],
  "workflows": [
    { "name": "Review", "initial": "Draft",
      "states": [ { "name": "Draft", "x": 40, "y": 140 }, { "name": "Approved", "x": 440, "y": 140 } ],
      "transitions": [ { "name": "Approve", "from": "Draft", "to": "Approved",
                         "nodes": [[250, 167], [345, 167], [440, 167]], "middle": 2 } ] }
  ]
})";

class WorkflowPropsExit : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        const QString json = hs::test::freshDir(QStringLiteral("props-exit-seed")) + QStringLiteral("/demo.json");
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPropsExitSeed);
        f.close();
        QString error;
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
    QTreeWidgetItem *childOf(QTreeWidgetItem *parent, const QString &text)
    {
        pane->mvExpandItem(parent);
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0).startsWith(text))
                return parent->child(i);
        }
        return nullptr;
    }
    // Logs in and opens the workflow "Review" by a double click in the tree.
    void openReview()
    {
        QTreeWidgetItem *server = childOf(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(server);
        gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
        QTreeWidgetItem *vault = childOf(server, kVault);
        ASSERT_TRUE(vault);
        QTreeWidgetItem *workflows = childOf(vault, QStringLiteral("Workflows"));
        ASSERT_TRUE(workflows);
        QTreeWidgetItem *review = childOf(workflows, QStringLiteral("Review"));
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
        for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>())
            if (!editor || area->width() * area->height() > editor->width() * editor->height())
                editor = area;
        ASSERT_TRUE(editor);
    }
    // The open dialog of that object name (the state dialog's).
    QDialog *openDialog() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w);
                d && d->isVisible() && d->objectName() == QStringLiteral("StatusZoomedDlg"))
                return d;
        return nullptr;
    }

    std::unique_ptr<alertpane::ScriptedScope> prompter;
    std::unique_ptr<HelmsteadApp> app;
    MainFrame *frame = nullptr;
    PropertiesBar *pane = nullptr;
    QMdiArea *mdi = nullptr;
    QPointer<QMdiSubWindow> window;
    QPointer<QAbstractScrollArea> editor;
};

TEST_F(WorkflowPropsExit, AClickOnAStateNameOpensItsPropertiesAndExitAsksAboutWhatWasTyped)
{
    ASSERT_NO_FATAL_FAILURE(openReview());
    // "Draft" lies at 40, 140 (210 x 55): its name is the clickable part.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(40 + 100, 140 + 25));
    QCoreApplication::processEvents();
    QPointer<QDialog> dialog = openDialog();
    ASSERT_TRUE(dialog) << "a click on the state's name opened no properties";
    auto *comment = findControlAs<QPlainTextEdit>(dialog.data(), 1012);
    ASSERT_TRUE(comment);
    QTest::keyClicks(comment, QStringLiteral("Typed"));

    // File > Exit, Cancel: the program, the editor and the text stay.
    (*prompter)->clearRecords();
    (*prompter)->pushAnswer(IDCANCEL);
    frame->mvOnCommand(MainFrame::kCmdExit, 0);
    QCoreApplication::processEvents();
    QStringList said = messages(**prompter);
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_EQ(said[0],
              QStringLiteral("The properties of 'Draft' have been changed. Do you want to apply the changes?"));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(window);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("Typed"));

    // File > Exit, Yes: the text is applied, so the editor asks about its
    // unsaved workflow next; No there, and the program closes.
    (*prompter)->clearRecords();
    (*prompter)->pushAnswer(IDYES);
    (*prompter)->pushAnswer(IDNO);
    frame->mvOnCommand(MainFrame::kCmdExit, 0);
    QCoreApplication::processEvents();
    said = messages(**prompter);
    ASSERT_EQ(said.size(), 2) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[1].endsWith(QStringLiteral("has been changed. Do you want to save the changes?")))
        << said[1].toStdString();
    EXPECT_EQ((*prompter)->pendingAnswers(), 0);
    EXPECT_FALSE(window);
    EXPECT_FALSE(frame->isVisible());
}

} // namespace
