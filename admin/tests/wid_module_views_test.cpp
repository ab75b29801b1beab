// The program as an administrator first meets it: every module of the
// program's module list loaded, the demo vault logged in, and each node the
// modules put under the vault opened in turn. A picture of the main window
// after each lands in the build's screenshot folder; the window shows no
// placeholder text ("?"), and the pane on the right shows the node just
// opened, never the view of the one before.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"

#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "testsupport/treeworld.h"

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

// A text that stands where a real one is missing: only question marks, or
// two of them in a row.
bool isPlaceholder(const QString &text)
{
    static const QRegularExpression onlyMarks(QStringLiteral("^\\s*\\?+\\s*$"));
    return onlyMarks.match(text).hasMatch() || text.contains(QLatin1String("??"));
}

// Every text the window shows: labels, buttons, edits, the headers and the
// first rows of lists and trees that are visible.
QStringList shownTexts(QWidget *window)
{
    QStringList texts;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts << edit->text();
        else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            QAbstractItemModel *model = view->model();
            if (!model)
                continue;
            for (int c = 0; c < model->columnCount(); ++c) {
                texts << model->headerData(c, Qt::Horizontal).toString();
                for (int r = 0; r < std::min(model->rowCount(), 50); ++r)
                    texts << model->index(r, c).data().toString();
            }
        }
    }
    return texts;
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
    // The module nodes under the vault, and the first node below each that
    // has some (the Users list below "Users and Groups Management", say).
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < vaultItem->childCount(); ++i) {
        QTreeWidgetItem *item = vaultItem->child(i);
        items << item;
        pane->mvExpandItem(item);
        if (item->childCount() > 0)
            items << item->child(0);
    }
    for (QTreeWidgetItem *item : std::as_const(items)) {
        AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
        ASSERT_TRUE(node);
        const QString name =
            item->parent() == vaultItem ? item->text(0) : item->parent()->text(0) + QStringLiteral(" ") + item->text(0);
        // One view at a time, so that each picture shows the node's own.
        mdi->closeAllSubWindows();
        QCoreApplication::processEvents();
        pane->tree()->setCurrentItem(item);
        EXPECT_EQ(app.mhActivateNodeView(node), S_OK) << name.toStdString();
        QCoreApplication::processEvents();

        // The pane on the right shows this node: its view is the active one.
        EXPECT_EQ(app.mpoFindViewNode(node), node) << name.toStdString();
        QMdiSubWindow *active = mdi->activeSubWindow();
        ASSERT_TRUE(active) << "no view on the right after opening " << name.toStdString();
        auto *view = active->findChild<HelmsteadView *>();
        ASSERT_TRUE(view) << name.toStdString();
        EXPECT_EQ(view->mpoNode(), node) << "the right pane still shows another node after opening "
                                         << name.toStdString();

        active->showMaximized();
        QCoreApplication::processEvents();
        QString file = name;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        EXPECT_TRUE(frame->grab().save(shots + QStringLiteral("/module-") + file.toLower() + QStringLiteral(".png")));
        for (const QString &text : shownTexts(frame))
            EXPECT_FALSE(isPlaceholder(text))
                << "placeholder text '" << text.toStdString() << "' after opening " << name.toStdString();
    }
    frame->close();
    app.miExitInstance(0);
}
