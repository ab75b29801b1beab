// A workflow edited in the export file it was opened from, in the program's
// own window: File > Exit asks about the workflow first and then about the
// export file, whose document the workflow's Yes has stored it into; Yes
// writes the file with the edit, Cancel keeps the program and both windows.
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"
#include "admin/exportfiledoc.h"
#include "admin/tests/programworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/gatepane/gatepane.h"
#include "testsupport/testenv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <functional>

using namespace treetest;

namespace {

// The tree's own vault with one workflow of two states.
const char kFileExitSeed[] = R"({
  "vault": "Demo", "database": "DemoDb", "login": "demo_owner",
  "users": [ { "login": "Admin", "rights": [134217728, 8388608, 2] } ],
  "workflows": [
    { "name": "BigWF", "initial": "Draft",
      "states": [ { "name": "Draft", "x": 40, "y": 140 }, { "name": "Approved", "x": 440, "y": 140 } ],
      "transitions": [ { "name": "Approve", "from": "Draft", "to": "Approved",
                         "nodes": [[250, 167], [345, 167], [440, 167]], "middle": 2 } ] }
  ]
})";

// The workflow's item kind in an export file.
constexpr ObjectFileItemTypeID kWorkflowKind = 3;

class ExportedWorkflowExit : public ProgramWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        QString error;
        ASSERT_TRUE(seedVaultsOn(kFileExitSeed, QString(), QStringLiteral("exportfile-exit-seed"),
                                 QStringLiteral("owner-pw"), &error))
            << error.toStdString();
        dir = hs::test::freshDir(QStringLiteral("exportfile-exit"));
        prompter = std::make_unique<alertpane::ScriptedScope>();
        (*prompter)->setUnansweredHandler(
            [](const alertpane::PromptRecord &r) { ADD_FAILURE() << "unexpected prompt: " << r.text.toStdString(); });
        ASSERT_NO_FATAL_FAILURE(startProgram({QStringLiteral("Workflow")}));
        ASSERT_NO_FATAL_FAILURE(exportAndReopen());
        ASSERT_NO_FATAL_FAILURE(openAndAddState());
    }

    // The open export files' views.
    QList<ExportFileView *> fileViews() const
    {
        QList<ExportFileView *> views;
        for (QTreeWidget *tree : frame->findChildren<QTreeWidget *>())
            if (auto *view = dynamic_cast<ExportFileView *>(tree))
                views << view;
        return views;
    }

    // Runs `trigger`, which shows a popup menu, and chooses its enabled
    // entry whose text starts with `text`; whether it was chosen.
    static bool chooseInPopup(const QString &text, const std::function<void()> &trigger)
    {
        bool chosen = false;
        QTimer menuWatch;
        menuWatch.setInterval(20);
        QObject::connect(&menuWatch, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                if (action->text().remove(QLatin1Char('&')).startsWith(text) && action->isEnabled()) {
                    chosen = true;
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            menu->close();
        });
        menuWatch.start();
        trigger();
        menuWatch.stop();
        QCoreApplication::processEvents();
        return chosen;
    }

    // The tree's Export of the workflow, saved as big.vxp and closed; then
    // the program opens the file as it does one named on its command line.
    void exportAndReopen()
    {
        QTreeWidgetItem *vault = loginToVault(kVault);
        ASSERT_TRUE(vault);
        QTreeWidgetItem *item = childItem(childItem(vault, QStringLiteral("Workflows")), QStringLiteral("BigWF"));
        ASSERT_TRUE(item);
        pane->tree()->scrollToItem(item);
        QCoreApplication::processEvents();
        // The workflow's node shows its own menu as a popup.
        ASSERT_TRUE(chooseInPopup(QStringLiteral("Export"),
                                  [&] { pane->mvOnRightClick(pane->tree()->visualItemRect(item).center()); }));
        const QList<ExportFileView *> exported = fileViews();
        ASSERT_EQ(exported.size(), 1);
        path = dir + QStringLiteral("/big.vxp");
        (*prompter)->pushFileAnswer({path});
        ASSERT_TRUE(exported[0]->document()->mbSaveAs());
        QPointer<QWidget> exportWindow = exported[0]->parentWidget();
        ASSERT_TRUE(exportWindow);
        exportWindow->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_TRUE(fileViews().isEmpty());
        exportedData = workflowDataOnDisk();
        ASSERT_FALSE(exportedData.isEmpty());

        frame->mvOpenCommandLineFile(path);
        QCoreApplication::processEvents();
        const QList<ExportFileView *> opened = fileViews();
        ASSERT_EQ(opened.size(), 1);
        fileView = opened[0];
        fileWindow = qobject_cast<QMdiSubWindow *>(fileView->parentWidget());
        ASSERT_TRUE(fileWindow);
        ASSERT_FALSE(fileView->document()->isModified());
    }

    // A double click on the workflow in the file's view opens its editor; a
    // state is added with the editor's own New State on its canvas.
    void openAndAddState()
    {
        QTreeWidgetItem *workflow = nullptr;
        for (QTreeWidgetItemIterator it(fileView); *it; ++it)
            if ((*it)->text(0) == QStringLiteral("BigWF"))
                workflow = *it;
        ASSERT_TRUE(workflow);
        fileView->expandAll();
        fileView->scrollToItem(workflow);
        const QPoint at = fileView->visualItemRect(workflow).center();
        QTest::mouseClick(fileView->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(fileView->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        editorWindow = mdi->activeSubWindow();
        ASSERT_TRUE(editorWindow);
        ASSERT_NE(editorWindow.data(), fileWindow.data());
        editorWindow->showMaximized();
        QCoreApplication::processEvents();
        QAbstractScrollArea *editor = largestScrollArea(editorWindow);
        ASSERT_TRUE(editor);

        // The canvas menu of a right click on an empty place: New State.
        ASSERT_TRUE(chooseInPopup(QStringLiteral("New State"), [&] {
            QTest::mouseClick(editor->viewport(), Qt::RightButton, {}, QPoint(120, 380));
        })) << "the canvas menu offered no New State";
        // The new state's properties open; OK keeps its name.
        QDialog *props = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w);
                d && d->isVisible() && d->objectName() == QStringLiteral("StatusZoomedDlg"))
                props = d;
        ASSERT_TRUE(props);
        props->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_TRUE(editorWindow->windowTitle().contains(QLatin1Char('*')))
            << editorWindow->windowTitle().toStdString();
        ASSERT_FALSE(fileView->document()->isModified());
    }

    // The workflow's data in the file on disk (empty: not there).
    QByteArray workflowDataOnDisk() const
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        VxpReader::read(*file, in, exportfile::types(), false);
        ObjectFileItem *item = file->mpoFindItem(QStringLiteral("BigWF"), kWorkflowKind);
        return item ? item->m_data : QByteArray();
    }

    // File > Exit with these answers: the questions asked.
    QStringList exitAnswering(const QList<int> &answers)
    {
        (*prompter)->clearRecords();
        for (int answer : answers)
            (*prompter)->pushAnswer(answer);
        frame->mvOnCommand(MainFrame::kCmdExit, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_EQ((*prompter)->pendingAnswers(), 0);
        return messages(**prompter);
    }

    QString dir, path;
    QByteArray exportedData;
    QPointer<ExportFileView> fileView;
    QPointer<QMdiSubWindow> fileWindow, editorWindow;
};

const QString kWorkflowQuestion = QStringLiteral("Workflow : BigWF has been changed. Do you want to save the changes?");
const QString kFileQuestion = QStringLiteral("big.vxp has been changed. Do you want to save the changes?");

TEST_F(ExportedWorkflowExit, YesToTheWorkflowThenToTheFileWritesTheNewStateIntoTheFile)
{
    const QStringList said = exitAnswering({IDYES, IDYES});
    ASSERT_EQ(said, (QStringList {kWorkflowQuestion, kFileQuestion})) << said.join(u'|').toStdString();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(editorWindow);
    EXPECT_FALSE(fileWindow);
    const QByteArray onDisk = workflowDataOnDisk();
    ASSERT_FALSE(onDisk.isEmpty());
    EXPECT_NE(onDisk, exportedData);
    const QString state = QStringLiteral("New State");
    EXPECT_TRUE(onDisk.contains(state.toUtf8())
                || onDisk.contains(QByteArray(reinterpret_cast<const char *>(state.utf16()), state.size() * 2)))
        << "the file's workflow holds no new state";
}

TEST_F(ExportedWorkflowExit, CancelAtTheFileKeepsTheProgramAndBothWindowsWithTheEdit)
{
    QStringList said = exitAnswering({IDYES, IDCANCEL});
    ASSERT_EQ(said, (QStringList {kWorkflowQuestion, kFileQuestion})) << said.join(u'|').toStdString();
    EXPECT_TRUE(frame->isVisible());
    ASSERT_TRUE(editorWindow);
    ASSERT_TRUE(fileWindow);
    ASSERT_TRUE(fileView);
    // The workflow is in the file's document, not yet on disk.
    EXPECT_TRUE(fileView->document()->isModified());
    EXPECT_TRUE(fileWindow->windowTitle().endsWith(QLatin1Char('*'))) << fileWindow->windowTitle().toStdString();
    EXPECT_EQ(workflowDataOnDisk(), exportedData);

    // Exit again: only the file is asked about now; No discards it.
    said = exitAnswering({IDNO});
    ASSERT_EQ(said, QStringList {kFileQuestion}) << said.join(u'|').toStdString();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(editorWindow);
    EXPECT_FALSE(fileWindow);
    EXPECT_EQ(workflowDataOnDisk(), exportedData);
}

TEST_F(ExportedWorkflowExit, CancelAtTheWorkflowKeepsEverythingAndAsksNothingElse)
{
    const QStringList said = exitAnswering({IDCANCEL});
    ASSERT_EQ(said, QStringList {kWorkflowQuestion}) << said.join(u'|').toStdString();
    EXPECT_TRUE(frame->isVisible());
    ASSERT_TRUE(editorWindow);
    EXPECT_TRUE(editorWindow->windowTitle().contains(QLatin1Char('*')));
    ASSERT_TRUE(fileWindow);
    EXPECT_FALSE(fileView->document()->isModified());
}

// Closing the export file's own window, with the workflow opened from it
// still edited: the workflow's window is asked and closed first (its Yes
// stores the workflow into the file's document, which then asks too), so no
// editor is left writing into a closed file.
TEST_F(ExportedWorkflowExit, ClosingTheFileWindowAsksAboutTheWorkflowOpenedFromItFirst)
{
    struct Case
    {
        const char *name;
        QList<int> answers;
        QStringList questions;
        bool windowsStay;
        bool fileHasTheState;
    };
    const QList<Case> cases = {
        {"Cancel", {IDCANCEL}, {kWorkflowQuestion}, true, false},
        {"No", {IDNO}, {kWorkflowQuestion}, false, false},
        {"Yes, Yes", {IDYES, IDYES}, {kWorkflowQuestion, kFileQuestion}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!fileWindow) {
            // The previous case closed both: open the file and edit again.
            frame->mvOpenCommandLineFile(path);
            QCoreApplication::processEvents();
            ASSERT_EQ(fileViews().size(), 1);
            fileView = fileViews()[0];
            fileWindow = qobject_cast<QMdiSubWindow *>(fileView->parentWidget());
            ASSERT_NO_FATAL_FAILURE(openAndAddState());
        }
        (*prompter)->clearRecords();
        for (int answer : c.answers)
            (*prompter)->pushAnswer(answer);
        fileWindow->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_EQ((*prompter)->pendingAnswers(), 0);
        const QStringList said = messages(**prompter);
        EXPECT_EQ(said, c.questions) << said.join(u'|').toStdString();
        EXPECT_EQ(bool(fileWindow), c.windowsStay);
        EXPECT_EQ(bool(editorWindow), c.windowsStay);
        if (c.windowsStay) {
            EXPECT_TRUE(editorWindow->windowTitle().contains(QLatin1Char('*')));
            EXPECT_FALSE(fileView->document()->isModified());
        }
        const QByteArray onDisk = workflowDataOnDisk();
        ASSERT_FALSE(onDisk.isEmpty());
        const QString state = QStringLiteral("New State");
        const bool hasState = onDisk.contains(state.toUtf8())
            || onDisk.contains(QByteArray(reinterpret_cast<const char *>(state.utf16()), state.size() * 2));
        EXPECT_EQ(hasState, c.fileHasTheState);
        if (!c.fileHasTheState) {
            EXPECT_EQ(onDisk, exportedData);
        }
    }
}

} // namespace
