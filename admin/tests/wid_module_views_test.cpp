// The program as an administrator first meets it: every module of the
// program's module list loaded, the demo vault logged in, and each node the
// modules put under the vault opened in turn. A picture of the main window
// after each lands in the build's screenshot folder; the window shows no
// placeholder text ("?"), and the pane on the right shows the node just
// opened by a double click in the tree, never the view of the one before.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"

#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// The module names of the program's module list, without their extension.
QStringList listedModules()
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

class ModuleViews : public TreeWorld
{
};

} // namespace

TEST_F(ModuleViews, EachModuleNodeOpensItsOwnViewWithoutPlaceholders)
{
    alertpane::ScriptedScope prompter;
    const QStringList modules = listedModules();
    ASSERT_GE(modules.size(), 10) << "the program's module list was not found beside the program";
    // The archive server and its vault in the registry, as a refresh of the
    // server leaves them; the program then builds its own tree from there.
    ASSERT_TRUE(loopbackWithVaults(*prompter));
    HelmsteadApp app({QStringLiteral("Helmstead")}, programWithModules(modules));
    ASSERT_TRUE(app.mbInitInstance());
    MainFrame *frame = app.mpoMainFrame();
    ASSERT_TRUE(frame);
    frame->resize(1100, 720);
    frame->show();
    PropertiesBar *pane = frame->mpoTreePane();
    ASSERT_TRUE(pane);
    const auto childItem = [pane](QTreeWidgetItem *parent, const QString &text) -> QTreeWidgetItem * {
        pane->mvExpandItem(parent);
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0).startsWith(text))
                return parent->child(i);
        }
        return nullptr;
    };
    ASSERT_GE(pane->tree()->topLevelItemCount(), 1);
    QTreeWidgetItem *serverItem = childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(serverItem);
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    QTreeWidgetItem *vaultItem = childItem(serverItem, kVault);
    ASSERT_TRUE(vaultItem);
    pane->mvExpandItem(vaultItem);
    ASSERT_GE(vaultItem->childCount(), 10) << "the modules put too few nodes under the vault";

    // A node may ask something as it opens (a settings dialog, say): it is
    // answered as an administrator who closes it.
    prompter->setUnattended();
    const QString shots = QDir(QStringLiteral(HS_BIN_DIR)).absoluteFilePath(QStringLiteral("../screenshots"));
    ASSERT_TRUE(QDir().mkpath(shots));
    QMdiArea *mdi = frame->findChild<QMdiArea *>();
    ASSERT_TRUE(mdi);
    QTreeWidget *tree = pane->tree();
    const auto open = [&](QTreeWidgetItem *item) {
        AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
        ASSERT_TRUE(node);
        const QString name =
            item->parent() == vaultItem ? item->text(0) : item->parent()->text(0) + QStringLiteral(" ") + item->text(0);
        // One view at a time, so that each picture shows the node's own.
        mdi->closeAllSubWindows();
        QCoreApplication::processEvents();
        // As the administrator does it: a click selects the item, a double
        // click opens it.
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        const bool wasExpanded = item->isExpanded();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        EXPECT_EQ(tree->currentItem(), item) << name.toStdString();

        QMdiSubWindow *active = mdi->activeSubWindow();
        if (node->mbHasChildren()) {
            // A node with children only expands or collapses; no view opens
            // for it, so no other node's view can stand beside it.
            EXPECT_NE(item->isExpanded(), wasExpanded) << name.toStdString();
            EXPECT_FALSE(active) << "a view opened for the folder node " << name.toStdString();
        } else if (adminNodeHasFlag(node->mdwGetFlags(), AdminNode::flOpensView)) {
            // The pane on the right shows this node: its view is the active one.
            EXPECT_EQ(app.mpoFindViewNode(node), node) << name.toStdString();
            ASSERT_TRUE(active) << "no view on the right after opening " << name.toStdString();
            auto *view = active->findChild<HelmsteadView *>();
            ASSERT_TRUE(view) << name.toStdString();
            EXPECT_EQ(view->mpoNode(), node)
                << "the right pane still shows another node after opening " << name.toStdString();
            active->showMaximized();
        } else {
            // Its own action ran (a settings dialog, answered by closing
            // it); no view stands on the right.
            EXPECT_FALSE(active) << "a view stands on the right after opening " << name.toStdString();
        }
        QCoreApplication::processEvents();
        QString file = name;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        EXPECT_TRUE(frame->grab().save(shots + QStringLiteral("/module-") + file.toLower() + QStringLiteral(".png")));
        for (const QString &text : hs::test::shownTexts(frame))
            EXPECT_FALSE(hs::test::isPlaceholder(text))
                << "placeholder text '" << text.toStdString() << "' after opening " << name.toStdString();
    };
    // The module nodes under the vault, and the first node below each that
    // has some (the Users list below "Users and Groups Management", say).
    for (int i = 0; i < vaultItem->childCount(); ++i) {
        QTreeWidgetItem *item = vaultItem->child(i);
        open(item);
        if (item->childCount() == 0 && !TreeCtrl2::mpoGetItemNode(item)->mbHasChildren())
            continue;
        if (!item->isExpanded())
            pane->mvExpandItem(item);
        if (item->childCount() > 0)
            open(item->child(0));
    }
    frame->close();
    app.miExitInstance(0);
}
