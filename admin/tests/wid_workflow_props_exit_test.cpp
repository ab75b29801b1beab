// The workflow editor in the program's own window: a click on a state's
// name opens the state's properties, and File > Exit with text typed into
// them but not applied asks to apply, discard or cancel before the
// editor's own question; Cancel keeps the program, the window and the text.
#include "admin/tests/programworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/gatepane/gatepane.h"
#include "outside/wordhall/controlid.h"
#include "testsupport/testenv.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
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

class WorkflowPropsExit : public ProgramWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        QString error;
        ASSERT_TRUE(seedVaultsOn(kPropsExitSeed, QString(), QStringLiteral("props-exit-seed"),
                                 QStringLiteral("owner-pw"), &error))
            << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(startProgram({QStringLiteral("Workflow")}));
    }
    // Logs in and opens the workflow "Review" by a double click in the tree.
    void openReview()
    {
        QTreeWidgetItem *vault = loginToVault(kVault);
        ASSERT_TRUE(vault);
        QTreeWidgetItem *workflows = childItem(vault, QStringLiteral("Workflows"));
        ASSERT_TRUE(workflows);
        QTreeWidgetItem *review = childItem(workflows, QStringLiteral("Review"));
        ASSERT_TRUE(review);
        window = openInTree(review);
        ASSERT_TRUE(window);
        editor = largestScrollArea(window);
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
