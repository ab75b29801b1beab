// A test fixture that runs the administration program itself over the
// tree's loopback world: after the test has seeded its vaults, startProgram
// starts the program with the named modules, shows its main frame and finds
// the tree pane and the MDI area; stopProgram closes whatever windows are
// still open without a question and ends the program. Helpers log in to a
// vault and open a tree item's window as a user does, with the mouse.
#pragma once

#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"

#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "testsupport/treeworld.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace treetest {

class ProgramWorld : public TreeWorld
{
protected:
    void TearDown() override
    {
        stopProgram();
        TreeWorld::TearDown();
    }

    // Starts the program with these modules on the seeded vaults and shows
    // its main frame at that size. A prompter the test made beforehand (to
    // set it up first) is the one the program asks; else it makes its own.
    // Call with ASSERT_NO_FATAL_FAILURE.
    void startProgram(const QStringList &modules, const QSize &size = QSize(1100, 720))
    {
        if (!prompter)
            prompter = std::make_unique<alertpane::ScriptedScope>();
        ASSERT_TRUE(loopbackWithVaults(**prompter));
        app = std::make_unique<HelmsteadApp>(QStringList {QStringLiteral("Helmstead")}, programWithModules(modules));
        ASSERT_TRUE(app->mbInitInstance());
        frame = app->mpoMainFrame();
        ASSERT_TRUE(frame);
        frame->resize(size);
        frame->show();
        pane = frame->mpoTreePane();
        ASSERT_TRUE(pane);
        mdi = frame->findChild<QMdiArea *>();
        ASSERT_TRUE(mdi);
    }

    // Whatever is still open goes without a question; then the program ends.
    void stopProgram()
    {
        if (prompter)
            (*prompter)->setUnattended();
        if (mdi) {
            for (QMdiSubWindow *w : mdi->subWindowList())
                delete w;
        }
        if (frame)
            frame->close();
        if (app)
            app->miExitInstance(0);
        app.reset();
        prompter.reset();
        frame = nullptr;
        pane = nullptr;
        mdi = nullptr;
    }

    // The child of the tree item whose text starts with the text, after the
    // item is expanded; none for no item or no such child.
    QTreeWidgetItem *childItem(QTreeWidgetItem *parent, const QString &text)
    {
        if (!parent)
            return nullptr;
        pane->mvExpandItem(parent);
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0).startsWith(text))
                return parent->child(i);
        }
        return nullptr;
    }

    // The item at the end of the path of tree texts below the item.
    QTreeWidgetItem *below(QTreeWidgetItem *item, const QStringList &path)
    {
        for (const QString &text : path)
            item = childItem(item, text);
        return item;
    }

    // Runs the command of the item's menu (or of one of its submenus) whose
    // text starts with the text, as the user picks it; false when the menu
    // has no such command.
    bool runCommandOf(QTreeWidgetItem *vault, const QString &text)
    {
        bool found = false;
        std::function<QAction *(QMenu &)> pick = [&](QMenu &menu) -> QAction * {
            for (QAction *action : menu.actions()) {
                if (action->menu()) {
                    if (QAction *inner = pick(*action->menu()))
                        return inner;
                } else if (action->text().startsWith(text)) {
                    found = true;
                    return action;
                }
            }
            return nullptr;
        };
        pane->setMenuRunner([&](QMenu &shown, const QPoint &) { return pick(shown); });
        pane->tree()->scrollToItem(vault);
        pane->mvOnRightClick(pane->tree()->visualItemRect(vault).center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return found;
    }

    // Logs in to the vault as the administrator by expanding its item under
    // the loopback server; the vault's item (none when it is not there).
    QTreeWidgetItem *loginToVault(const QString &vaultName)
    {
        QTreeWidgetItem *server = childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1"));
        if (!server) {
            ADD_FAILURE() << "the tree has no item of the loopback server";
            return nullptr;
        }
        gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
        return childItem(server, vaultName);
    }

    // Opens the item by a click and a double click in the tree; the active
    // window then, maximized (none when nothing opened).
    QMdiSubWindow *openInTree(QTreeWidgetItem *item)
    {
        QTreeWidget *tree = pane->tree();
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QMdiSubWindow *opened = mdi->activeSubWindow();
        if (!opened)
            return nullptr;
        opened->showMaximized();
        QCoreApplication::processEvents();
        return opened;
    }

    // The largest scroll area of the window: a document window's editor.
    static QAbstractScrollArea *largestScrollArea(QWidget *window)
    {
        QAbstractScrollArea *largest = nullptr;
        for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>())
            if (!largest || area->width() * area->height() > largest->width() * largest->height())
                largest = area;
        return largest;
    }

    std::unique_ptr<alertpane::ScriptedScope> prompter;
    std::unique_ptr<HelmsteadApp> app;
    MainFrame *frame = nullptr;
    PropertiesBar *pane = nullptr;
    QMdiArea *mdi = nullptr;
};

} // namespace treetest
