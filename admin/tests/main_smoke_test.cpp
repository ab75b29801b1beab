// The real application offscreen: the module list of a program folder, a
// tree whose vault lists the loaded modules' nodes, a module node's view,
// and a clean exit. Also writes a picture of the main window into the build
// folder (main_window.png) for a look at the layout.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"

#include "fixture.h"
#include "main_fakenodes.h"

#include "platform/text.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMdiArea>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A vault whose children are the loaded modules' nodes.
class ModuleVaultNode : public FakeNode
{
public:
    ModuleVaultNode() : FakeNode(QStringLiteral("Vault"), hs::ids::CLSID_VaultNode)
    {
        info = new VaultInfo;
        info->m_vaultName = QStringLiteral("Vault");
    }
    bool mbHasChildren() override { return true; }
    void mvGetChildren(QList<AdminNode *> &out) override
    {
        ++childrenAsked;
        if (app)
            app->moduleMgr().mvGetVaultNodes(info.get(), out);
    }
    RefPtr<VaultInfo> info;
    HelmsteadApp *app = nullptr;
};

} // namespace

TEST(MainSmoke, RealApplicationExpandsToAModuleNodeOpensItsViewAndExits)
{
    // The icon library is found through the install folder of this build.
    hs::test::FreshHivesScope hives;
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR "/"), true));
    ProgramFolder dir;
    dir.addModule(QStringLiteral("SampleModule.so"));
    dir.writeList("SampleModule.dll\n");
    // The nodes outlive the application, whose tree items hold references.
    // They show the icons the real root, server and vault nodes take from
    // the icon library.
    FakeNode root(QStringLiteral("Velmora"), hs::ids::CLSID_RootNode);
    FakeNode server(QStringLiteral("Archive Server"), hs::ids::CLSID_ServerNode);
    ModuleVaultNode vault;
    root.icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_VELMORA"), 3).icon();
    server.icon = ghLoadWfIcon(WfIcon_Computer, 1, 0x8000, 16, 16).icon();
    vault.icon = ghLoadWfIcon(WfIcon_ProVault, 1, 0x8000, 16, 16).icon();
    for (const FakeNode *n : {&root, &server, static_cast<FakeNode *>(&vault)})
        ASSERT_FALSE(n->icon.isNull()) << "no picture from the icon library for "
                                       << qPrintable(n->moGetName(AdminNode::ntTreeText));
    HelmsteadApp app({QStringLiteral("Helmstead")}, dir.programPath());
    vault.app = &app;
    for (FakeNode *n : {&root, &server, static_cast<FakeNode *>(&vault)})
        n->mlAddRef();
    root.children = {&server};
    server.children = {&vault};
    HelmsteadApp::mvSetRootNodeFactory([&root] {
        root.mlAddRef();
        return &root;
    });
    ASSERT_TRUE(app.mbInitInstance());
    MainFrame *frame = app.mpoMainFrame();
    ASSERT_NE(frame, nullptr);
    PropertiesBar *pane = frame->mpoTreePane();
    QTreeWidgetItem *vaultItem = pane->mpFindItem(&vault);
    ASSERT_NE(vaultItem, nullptr);
    pane->mvExpandItem(vaultItem);
    ASSERT_GE(vaultItem->childCount(), 1);
    AdminNode *module = TreeCtrl2::mpoGetItemNode(vaultItem->child(0));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->moGetName(AdminNode::ntTreeText).startsWith(QStringLiteral("SampleModule")));
    EXPECT_EQ(app.mhActivateNodeView(module), S_OK);
    EXPECT_EQ(frame->docTemplate().documents().size(), 1);
    EXPECT_EQ(app.mpoFindViewNode(module), module);

    // A look at the window with the tree (with the nodes' icons), the toolbar
    // and the status bar.
    for (FakeNode *n : {&root, &server, static_cast<FakeNode *>(&vault)}) {
        QTreeWidgetItem *item = pane->mpFindItem(n);
        ASSERT_NE(item, nullptr) << qPrintable(n->moGetName(AdminNode::ntTreeText));
        EXPECT_FALSE(item->icon(0).isNull()) << qPrintable(n->moGetName(AdminNode::ntTreeText));
    }
    frame->resize(900, 560);
    frame->mpoStatusBar()->show();
    pane->tree()->setCurrentItem(vaultItem->child(0));
    QCoreApplication::processEvents();
    frame->grab().save(QDir(QStringLiteral(HS_BIN_DIR)).absoluteFilePath(QStringLiteral("../main_window.png")));

    EXPECT_TRUE(frame->close());
    EXPECT_EQ(app.miExitInstance(0), 0);
    HelmsteadApp::mvSetRootNodeFactory({});
}

namespace {

// A node whose view holds a plain and a rich multi-line text box, as the
// modules' views and dialogs do.
class TextBoxNode : public FakeNode
{
public:
    TextBoxNode() : FakeNode(QStringLiteral("Notes")) {}
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &) override
    {
        auto *window = new QWidget(&parent);
        window->resize(cx, cy);
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(new QPlainTextEdit(window));
        layout->addWidget(new QTextEdit(window));
        return window;
    }
};

} // namespace

// A paste into a multi-line box of the program's window from a clipboard
// whose owner has gone. Such a clipboard hands out data with no format at
// all (which is how the offscreen clipboard is given it here): the Qt text
// control ends the program on it unless the program's start-up guards every
// box. The paste inserts nothing, the program goes on, and a paste of text
// afterwards works as before.
TEST(MainSmoke, APasteFromAClipboardWhoseOwnerHasGoneInsertsNothingAndTheProgramGoesOn)
{
    hs::test::FreshHivesScope hives;
    ProgramFolder dir;
    dir.writeList("");
    FakeNode root(QStringLiteral("Velmora"), hs::ids::CLSID_RootNode);
    TextBoxNode notes;
    for (FakeNode *n : {&root, static_cast<FakeNode *>(&notes)})
        n->mlAddRef();
    root.children = {&notes};
    HelmsteadApp::mvSetRootNodeFactory([&root] {
        root.mlAddRef();
        return &root;
    });
    HelmsteadApp app({QStringLiteral("Helmstead")}, dir.programPath());
    ASSERT_TRUE(app.mbInitInstance());
    MainFrame *frame = app.mpoMainFrame();
    ASSERT_NE(frame, nullptr);
    frame->show();
    EXPECT_EQ(app.mhActivateNodeView(&notes), S_OK);
    QCoreApplication::processEvents();
    QList<QWidget *> boxes;
    for (QPlainTextEdit *box : frame->findChildren<QPlainTextEdit *>())
        boxes << box;
    for (QTextEdit *box : frame->findChildren<QTextEdit *>())
        boxes << box;
    ASSERT_EQ(boxes.size(), 2);
    const auto textOf = [](QWidget *box) {
        if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
            return plain->toPlainText();
        return static_cast<QTextEdit *>(box)->toPlainText();
    };
    for (QWidget *box : boxes) {
        const char *kind = box->metaObject()->className();
        box->setFocus();
        QGuiApplication::clipboard()->setMimeData(new QMimeData);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(textOf(box), QString()) << kind;
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(textOf(box), QStringLiteral("pasted")) << kind;
    }
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(app.miExitInstance(0), 0);
    HelmsteadApp::mvSetRootNodeFactory({});
}
