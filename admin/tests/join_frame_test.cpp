// The main frame joined up with its parts: the recently used list and the
// start page, the refresh receiver on a bus, the work monitor view, the
// application commands and printing of the active view.
#include "admin/aboutdlg.h"
#include "admin/exportfile/vxpformat.h"
#include "admin/exportfiledoc.h"
#include "admin/exportfilesupport.h"
#include "admin/mainwindow.h"
#include "admin/modulemgr.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/refreshreceiver.h"
#include "admin/servertree/printhelper.h"
#include "admin/shellcontrols.h"
#include "admin/startpage.h"
#include "admin/workmonitornode.h"

#include "fixture.h"
#include "main_fakenodes.h"

#include "admin/work/workmanager.h"
#include "admin/work/workmessage.h"
#include "admin/work/workmonitor.h"
#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/ui/ovdesktop.h"
#include "shared/ui/refreshmsg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/paceboard/progressdialog.h"
#include "outside/wordhall/controlid.h"
#include "shared/ui/fillprogress.h"
#include "testsupport/privatebus.h"
#include "testsupport/pump.h"
#include "testsupport/testenv.h"

#include <cmath>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/infra/settings.h"

#include <gtest/gtest.h>

namespace {

// A vault node that counts the broadcasts offered to it and passes them on.
class CountingVault : public FakeNode
{
public:
    using FakeNode::FakeNode;
    ContextMenuCmd meOnBroadcast(const BroadcastData &event) override
    {
        received.append(event);
        return cmcNone;
    }
    QList<BroadcastData> received;
};

// A node that prints three pages through the print layout and logs the stages.
class PrintingNode : public FakeNode
{
public:
    using FakeNode::FakeNode;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scPrint || FakeNode::mbIsStdCmdEnabled(cmd); }
    int miOnPrint(int stage, PrintInfo *info, QPainter *painter) override
    {
        stages.append(stage);
        if (stage == psBeforeDialog) {
            layout.reset();
            return beforeDialog;
        }
        if (stage == psPrintPage) {
            if (!layout) {
                // Each text row is two thirds of a page high: one row per page.
                // The layout's sizes are dots of a page at the layout's
                // resolution, whatever the printer's.
                layout = std::make_unique<PrintHelper>(true, QStringLiteral("Header"));
                layout->m_font.height = int(std::lround(info->pageRect.height() * 2.0 / 3.0 * PrintHelper::kLayoutDpi
                                                        / painter->device()->logicalDpiY()));
                for (int i = 0; i < 3; ++i) {
                    layout->mvAddText(QStringLiteral("Page filler %1").arg(i));
                    layout->mvNewLine();
                }
            }
            pages.append(info->currentPage);
            layout->mvPrint(info, painter);
        }
        return 0;
    }
    int beforeDialog = 2;
    QList<int> stages;
    QList<int> pages;
    std::unique_ptr<PrintHelper> layout;
};

class JoinFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makeFrame();
        // The registry lives as long as the test program: start each test with no list.
        frame->recentItems().mvClearRecentItems();
    }
    void makeFrame()
    {
        frame.reset();
        frame = std::make_unique<MainFrame>(host);
        ASSERT_TRUE(frame->mbCreate());
        frame->resize(900, 600);
    }
    QList<QMdiSubWindow *> frames() const { return frame->mpoMdiArea()->subWindowList(); }
    // The item of a module node, with the vault expanded to load it.
    QTreeWidgetItem *moduleItem(FakeNode *node)
    {
        PropertiesBar *pane = frame->mpoTreePane();
        pane->mvExpandItem(pane->mpFindItem(tree.vault));
        return pane->mpFindItem(node);
    }

    FakeTree tree;
    FakeHost host {tree.root};
    std::unique_ptr<MainFrame> frame;
};

} // namespace

TEST_F(JoinFrame, ActivatedNodeIsRecordedShownOnTheStartPageAndReopenedByItsPath)
{
    PropertiesBar *pane = frame->mpoTreePane();
    StartPage *page = frame->mpoStartPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), frame->mpoMdiArea()->viewport()) << "the page lies on the client area";
    EXPECT_TRUE(page->painter().entries().IsEmpty());

    QTreeWidgetItem *alphaItem = moduleItem(tree.alpha);
    ASSERT_NE(alphaItem, nullptr);
    ASSERT_TRUE(pane->mbActivateNode(alphaItem, tree.alpha));
    ASSERT_EQ(frames().size(), 1);
    // The view frame lies above the page.
    const QObjectList order = frame->mpoMdiArea()->viewport()->children();
    EXPECT_LT(order.indexOf(page), order.indexOf(frames().first()));

    const Lst<RefPtr<MruItem>> &items = frame->recentItems().items();
    ASSERT_EQ(items.GetCount(), 1);
    const MruItem &item = *items[0];
    ASSERT_EQ(item.m_path.GetCount(), 4) << "root, server, vault and the node";
    EXPECT_EQ(item.m_path[0]->m_classId, hs::ids::CLSID_RootNode);
    EXPECT_EQ(item.m_path[3]->m_treeText, QStringLiteral("Alpha"));
    ASSERT_EQ(page->painter().entries().GetCount(), 1);
    EXPECT_EQ(page->painter().entries()[0]->m_text->text(), QStringLiteral("Alpha"));

    // A new frame loads the list from the registry; a click on the entry
    // walks the tree and opens the node's view.
    frames().first()->close();
    makeFrame();
    StartPage *reloaded = frame->mpoStartPage();
    ASSERT_EQ(reloaded->painter().entries().GetCount(), 1);
    const auto &entry = reloaded->painter().entries()[0];
    entry->m_text->moGetCallback()->mvOnClick(entry->m_text, 0, 0, reloaded, 0, 0);
    ASSERT_EQ(frames().size(), 1);
    EXPECT_EQ(frames().first()->windowTitle(), QStringLiteral("Alpha"));
    EXPECT_EQ(frame->mpoTreePane()->tree()->currentItem(), frame->mpoTreePane()->mpFindItem(tree.alpha));
}

// A walk to a recent node through a long fill that the user cancels stops
// there: the node is not missing, so the item stays in the list.
TEST_F(JoinFrame, RecentPathThroughACancelledFillAnswersStoppedAndKeepsTheItem)
{
    constexpr int kCount = 5000;
    std::vector<FakeNode *> nodes;
    for (int i = 0; i < kCount; ++i) {
        auto *node = new FakeNode(QStringLiteral("child%1").arg(i, 4, 10, QLatin1Char('0')));
        node->mlAddRef();
        nodes.push_back(node);
    }
    tree.alpha->children = QList<FakeNode *>(nodes.begin(), nodes.end());
    PropertiesBar *pane = frame->mpoTreePane();
    pane->mvExpandItem(moduleItem(tree.alpha));
    RefPtr<MruItem> item = pane->mpoMakeRecentItem(nodes[42], pane->mpFindItem(nodes[42]), false);
    ASSERT_TRUE(item);
    frame->recentItems().mvAddRecentItem(item);

    makeFrame();
    std::int64_t now = 0;
    FillProgress::setClock([&now] { return now += 1000; });
    int cancels = 0;
    std::function<void()> cancelFill = [&] {
        ProgressDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = dynamic_cast<ProgressDialog *>(widget); found && found->isVisible())
                dialog = found;
        }
        auto *cancel = dialog ? findControlAs<QPushButton>(dialog, ProgressDialog::IDC_PROGRESS_CANCEL) : nullptr;
        if (!cancel) {
            QTimer::singleShot(0, cancelFill);
            return;
        }
        ++cancels;
        cancel->click();
    };
    QTimer::singleShot(0, cancelFill);
    frame->recentItems().mvOpenRecentItem(frame->recentItems().items()[0]);
    FillProgress::setClock({});
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(frame->recentItems().items().GetCount(), 1);
    EXPECT_TRUE(frames().isEmpty());
    QTreeWidgetItem *alphaItem = frame->mpoTreePane()->mpFindItem(tree.alpha);
    ASSERT_NE(alphaItem, nullptr);
    EXPECT_FALSE(alphaItem->isExpanded());

    // Walked again without a cancel, it opens the node.
    EXPECT_EQ(frame->miOpenRecentPath(*item), 0);
    EXPECT_EQ(frame->mpoTreePane()->tree()->currentItem(), frame->mpoTreePane()->mpFindItem(nodes[42]));
    frame.reset();
    for (FakeNode *node : nodes)
        node->mlRelease();
}

TEST_F(JoinFrame, RecentPathAnswersStoppedForAClosedVaultAndNotFoundForAMissingNode)
{
    RefPtr<MruItem> item = frame->mpoTreePane()->mpoMakeRecentItem(tree.alpha, moduleItem(tree.alpha), false);
    ASSERT_TRUE(item);
    frame->recentItems().mvAddRecentItem(item);

    // The vault lists nothing now (its login was cancelled): the item stays.
    tree.vault->children = {};
    makeFrame();
    EXPECT_EQ(frame->miOpenRecentPath(*item), 1);
    frame->recentItems().mvOpenRecentItem(frame->recentItems().items()[0]);
    EXPECT_EQ(frame->recentItems().items().GetCount(), 1);

    // The node is gone under an open vault: the item is dropped.
    tree.vault->children = {tree.beta};
    makeFrame();
    EXPECT_EQ(frame->miOpenRecentPath(*item), 2);
    frame->recentItems().mvOpenRecentItem(frame->recentItems().items()[0]);
    EXPECT_TRUE(frame->recentItems().items().IsEmpty());
    EXPECT_TRUE(frames().isEmpty());
}

TEST_F(JoinFrame, RemovedTreeItemIsForgottenAndSavedFileIsRecorded)
{
    PropertiesBar *pane = frame->mpoTreePane();
    ASSERT_TRUE(pane->mbActivateNode(moduleItem(tree.beta), tree.beta));
    ASSERT_EQ(frame->recentItems().items().GetCount(), 1);
    pane->mvApplyCmdResult(AdminNode::cmcDeleted, pane->mpFindItem(tree.beta), tree.beta);
    EXPECT_TRUE(frame->recentItems().items().IsEmpty());

    ASSERT_TRUE(pane->mbActivateNode(pane->mpFindItem(tree.alpha), tree.alpha));
    HelmsteadView *view = frame->mpoActiveView();
    ASSERT_NE(view, nullptr);
    const QString file = hs::test::freshDir() + QStringLiteral("/saved.vxp");
    view->document()->setPathName(file);
    frame->mvOnCommand(MainFrame::kCmdSave);
    EXPECT_EQ(frame->recentItems().items().GetCount(), 1) << "no entry for a file that is not there";
    QFile(file).open(QIODevice::WriteOnly);
    frame->mvOnCommand(MainFrame::kCmdSave);
    ASSERT_EQ(frame->recentItems().items().GetCount(), 2);
    EXPECT_TRUE(frame->recentItems().items()[0]->isFile());
    EXPECT_EQ(frame->recentItems().items()[0]->m_name, file);
}

TEST_F(JoinFrame, StartPageShowsAVaultSuffixOnlyWithTwoVaults)
{
    auto *second = new FakeNode(QStringLiteral("Second"), hs::ids::CLSID_VaultNode);
    second->mlAddRef();
    second->vault = new VaultInfo;
    RefPtr<MruItem> item = frame->mpoTreePane()->mpoMakeRecentItem(tree.alpha, moduleItem(tree.alpha), false);
    ASSERT_TRUE(item);
    frame->recentItems().mvAddRecentItem(item);
    EXPECT_EQ(frame->mpoStartPage()->painter().entries()[0]->m_text->text(), QStringLiteral("Alpha"));
    tree.server->children = {tree.vault, second};
    makeFrame();
    EXPECT_EQ(frame->miCountVaults(), 2);
    EXPECT_EQ(frame->mpoStartPage()->painter().entries()[0]->m_text->text(), QStringLiteral("Alpha (Vault)"));
    frame.reset();
    tree.server->children = {tree.vault};
    second->mlRelease();
}

TEST(JoinRefresh, BroadcastFromAnotherConnectionReachesTheVaultNodeOnce)
{
    hs::test::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon binary, or it did not start: the bus test cannot run here";
    RefreshReceiver::svResetHandledNumbers();
    FakeNode root(QStringLiteral("Root"), hs::ids::CLSID_RootNode);
    FakeNode server(QStringLiteral("Server"), hs::ids::CLSID_ServerNode);
    CountingVault vault(QStringLiteral("Vault"), hs::ids::CLSID_VaultNode);
    FakeNode child(QStringLiteral("Cards"));
    // The nodes live on the stack: the reference taken here is never given back.
    for (FakeNode *n : {&root, &server, static_cast<FakeNode *>(&vault), &child})
        n->mlAddRef();
    root.children = {&server};
    server.children = {&vault};
    vault.children = {&child};
    vault.vault = new VaultInfo;
    vault.vault->m_vaultGuid = GUID::literal("{5A0C2D3E-1F20-4A5B-8C6D-7E8F90A1B2C3}");
    FakeHost host(&root);
    {
        MainFrame frame(host);
        ASSERT_TRUE(frame.mbCreate());
        ASSERT_NE(frame.mpoRefreshReceiver(), nullptr);
        ASSERT_TRUE(bus.connect(QStringLiteral("join-receiver")).isConnected());
        ASSERT_TRUE(bus.connect(QStringLiteral("join-sender")).isConnected());
        ASSERT_TRUE(frame.mpoRefreshReceiver()->mbListen(QStringLiteral("join-receiver")));

        RefreshMsg msg;
        msg.kind = 2;
        msg.code = 21;
        msg.objectId = 42;
        msg.vaultId = vault.vault->m_vaultGuid;
        const std::uint32_t n = msg.mvSend(QStringLiteral("join-sender"));
        ASSERT_NE(n, 0u);
        ASSERT_TRUE(hs::test::pump([&] { return !vault.received.isEmpty(); })) << "the broadcast did not arrive";
        EXPECT_EQ(vault.received.first().objectId, 42u);
        EXPECT_EQ(vault.received.first().number, n);
        // A second copy of the same record changes nothing.
        frame.mpoRefreshReceiver()->mvOnRefreshMessage(hs::refresh::packParam(2, 21), n);
        QCoreApplication::processEvents();
        EXPECT_EQ(vault.received.size(), 1);
    }
}

TEST_F(JoinFrame, WorkMonitorOpensOnceAsANodeViewFromPaneMenuAndRefusedClose)
{
    auto callback = std::make_shared<MsgWorkNotifyCallback>();
    WorkManager manager(callback);
    frame->mvSetWorkAccess({[&] { return &manager; }, [&] { return callback; }});

    giSendWndMsg(frame.get(), hs::msg::WM_COMMAND, MainFrame::kCmdWorkPane, hs::msg::WM_LBUTTONDBLCLK);
    ASSERT_EQ(frames().size(), 1);
    HelmsteadView *view = frame->mpoActiveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->mpoNode()->moGetClassID(), hs::ids::CLSID_WorkMonitorNode);
    EXPECT_NE(qobject_cast<QWidget *>(view->mpoNodeWindow()), nullptr);
    EXPECT_EQ(view->mpoNodeWindow()->objectName(), QStringLiteral("WorkMonitor"));
    EXPECT_EQ(view->mpoNode()->moGetName(AdminNode::ntKey), QStringLiteral("WorkMonitorNode"));

    frame->mvOnCommand(MainFrame::kCmdWorkMonitor);
    EXPECT_EQ(frames().size(), 1) << "the open monitor view is brought forward";

    frames().first()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed frame goes
    ASSERT_TRUE(frames().isEmpty());
    ASSERT_TRUE(frame->docTemplate().documents().isEmpty());
    alertpane::ScriptedScope prompts;
    prompts->pushAnswer(IDOK);
    host.activeWork = 1;
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(frames().size(), 1) << "a refused close opens the monitor view";
    EXPECT_EQ(frame->mpoActiveView()->mpoNode()->moGetClassID(), hs::ids::CLSID_WorkMonitorNode);
    EXPECT_EQ(host.monitorShown, 0) << "not the host's separate window";
    host.activeWork = 0;
    frame.reset(); // the view and its monitor go before the manager
}

TEST_F(JoinFrame, AboutPrintSetupAndTheExportFileCommands)
{
    alertpane::ScriptedScope prompts;
    QString aboutTitle;
    prompts->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        if (auto *about = dynamic_cast<CAboutDlg *>(&dialog))
            aboutTitle = about->windowTitle();
    });
    frame->mvOnCommand(MainFrame::kCmdAbout);
    EXPECT_EQ(aboutTitle, QStringLiteral("About ") + goGetProductName() + QStringLiteral(" Administration"));

    prompts->pushModalAnswer(QDialog::Rejected);
    frame->mvOnCommand(MainFrame::kCmdPrintSetup);

    // The export-file commands go to the export-file documents: Import asks
    // for files, New Export File opens an empty one.
    ExportFileDocs docs(nullptr, frame->mpoMdiArea());
    frame->mvSetExportFileSupport(&docs);
    prompts->pushFileAnswer({});
    frame->mvOnCommand(MainFrame::kCmdImport);
    frame->mvOnCommand(MainFrame::kCmdNewExportFile);
    const QList<alertpane::PromptRecord> records = prompts->records();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].kind, alertpane::PromptRecord::Kind::Modal);
    EXPECT_EQ(records[1].dialogName, QStringLiteral("PrintSetupDialog"));
    EXPECT_EQ(records[2].kind, alertpane::PromptRecord::Kind::OpenFiles);
    EXPECT_EQ(docs.documents().size(), 1);
    // The document's window carries the program's icon, not the toolkit's.
    const QList<QMdiSubWindow *> windows = frame->mpoMdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 1);
    ASSERT_FALSE(frame->windowIcon().isNull());
    EXPECT_EQ(windows[0]->windowIcon().pixmap(16).toImage(), frame->windowIcon().pixmap(16).toImage());
    frame->mvSetExportFileSupport(nullptr);
}

TEST_F(JoinFrame, SaveAndSaveAsActOnTheActiveExportFile)
{
    ExportFileDocs docs(nullptr, frame->mpoMdiArea());
    frame->mvSetExportFileSupport(&docs);
    const QString dir = hs::test::freshDir();
    const QString path = dir + QStringLiteral("/users.vxp");
    ASSERT_TRUE(QFile::copy(QStringLiteral(HS_TEST_FIXTURES "/users-and-groups.vxp"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    ExportFileDoc *doc = docs.mpoOpenExportFile(path, true);
    ASSERT_NE(doc, nullptr);
    frame->mpoMdiArea()->setActiveSubWindow(frame->mpoMdiArea()->subWindowList().constLast());
    frame->mvUpdateCommandUI();
    EXPECT_TRUE(frame->mpoCommandAction(MainFrame::kCmdSave)->isEnabled());
    EXPECT_TRUE(frame->mpoCommandAction(MainFrame::kCmdSaveAs)->isEnabled());

    // Save writes the file where it came from and clears the modified mark.
    alertpane::ScriptedScope prompts;
    prompts->pushAnswer(IDYES); // remove jane with the groups that need her
    ASSERT_TRUE(doc->mbRemoveItems({{QStringLiteral("jane"), 0}}));
    doc->mvSetModifiedFlag(true);
    frame->mvOnCommand(MainFrame::kCmdSave);
    EXPECT_FALSE(doc->isModified());
    EXPECT_FALSE(doc->mpoView()->parentWidget()->windowTitle().endsWith(QLatin1Char('*')));
    RefPtr<ObjectFileImp> reread(new ObjectFileImp);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    VxpReader::read(*reread, saved, ObjectFileTypeTable(), false);
    EXPECT_EQ(reread->mpoFindItem(QStringLiteral("jane"), 0), nullptr);
    EXPECT_EQ(reread->miItemCount(), doc->mpoGetObjectFile()->miItemCount());

    // Save As asks a path and writes there.
    const QString other = dir + QStringLiteral("/other.vxp");
    prompts->pushFileAnswer({other});
    frame->mvOnCommand(MainFrame::kCmdSaveAs);
    EXPECT_EQ(doc->moGetPathName(), other);
    QFile a(path), b(other);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    // Closed while the answers are scripted: a document left modified by a
    // failure above asks before it closes.
    prompts->pushAnswer(IDNO);
    frame->mpoMdiArea()->closeAllSubWindows();
    frame->mvSetExportFileSupport(nullptr);
}

namespace {

class RecordingExportFiles : public ExportFileSupport
{
public:
    void mvImport(QWidget *) override { calls << QStringLiteral("import"); }
    bool mbNewExportFile() override
    {
        calls << QStringLiteral("new");
        return true;
    }
    bool mbOpenExportFile(const QString &path) override
    {
        calls << QStringLiteral("open ") + path;
        return true;
    }
    bool mbShowExtractedFile(const QString &path) override
    {
        calls << QStringLiteral("extract ") + path;
        return extracts;
    }
    QStringList calls;
    bool extracts = false;
};

} // namespace

TEST_F(JoinFrame, OpenedFilesGoToTheExportFileSupportWhenInstalled)
{
    RecordingExportFiles files;
    frame->mvSetExportFileSupport(&files);
    frame->mvOnCommand(MainFrame::kCmdImport);
    frame->mvOnCommand(MainFrame::kCmdNewExportFile);
    frame->mvOpenCommandLineFile(QStringLiteral("/data/a.VXP"));
    frame->mvOpenCommandLineFile(QStringLiteral("/data/b.txt")); // no module: extraction, no message
    alertpane::ScriptedScope prompts;
    prompts->pushAnswer(IDOK);
    EXPECT_FALSE(frame->mbOpenDocumentFile(QStringLiteral("/data/c.txt")));
    prompts->pushAnswer(IDOK);
    EXPECT_FALSE(frame->mbOpenDocumentFile(QStringLiteral("/data/nodot")));
    EXPECT_EQ(files.calls,
              QStringList({QStringLiteral("import"), QStringLiteral("new"), QStringLiteral("open /data/a.VXP"),
                           QStringLiteral("extract /data/b.txt"), QStringLiteral("extract /data/c.txt")}));
    ASSERT_EQ(prompts->records().size(), 2);
    EXPECT_EQ(prompts->records()[0].text, QStringLiteral("Error reading the file '/data/c.txt'."));
    EXPECT_EQ(prompts->records()[1].text, QStringLiteral("Error reading the file '/data/nodot'."));
    frame->mvSetExportFileSupport(nullptr);
}

TEST_F(JoinFrame, DroppedLocalFilesOpenLikeOpenedFiles)
{
    RecordingExportFiles files;
    files.extracts = true;
    frame->mvSetExportFileSupport(&files);
    const QPoint at(100, 100);

    // Data without a local file is refused on entry, so no drop follows.
    for (const QList<QUrl> &urls : {QList<QUrl>(), QList<QUrl>({QUrl(QStringLiteral("https://host/x.vxp"))})}) {
        QMimeData data;
        data.setText(QStringLiteral("/data/a.vxp"));
        if (!urls.isEmpty())
            data.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(frame.get(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }

    // Local files open in order: an export file in its view, another file
    // through its module's extraction; other URLs are passed over.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/a.VXP")), QUrl(QStringLiteral("https://host/x.vxp")),
                  QUrl::fromLocalFile(QStringLiteral("/data/b.txt"))});
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(frame.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(frame.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(hs::test::pump([&] { return files.calls.size() == 2; }));
    EXPECT_EQ(files.calls, QStringList({QStringLiteral("open /data/a.VXP"), QStringLiteral("extract /data/b.txt")}));
    frame->mvSetExportFileSupport(nullptr);
}

TEST_F(JoinFrame, DroppedFileOfAModulesTypeOpensTheModulesNode)
{
    alertpane::ScriptedScope prompts;
    ProgramFolder dir;
    dir.addModule(QStringLiteral("SampleModule.so"));
    dir.writeList("SampleModule.so\n");
    ModuleMgr modules(dir.programPath());
    modules.mvLoad(0); // no file-type registration
    ModuleHost moduleHost(tree.root);
    moduleHost.modules = &modules;
    MainFrame moduleFrame(moduleHost);
    ASSERT_TRUE(moduleFrame.mbCreate());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/report.smpl"))});
    // The application hands a drop only to the widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&moduleFrame, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&moduleFrame, &drop);
    ASSERT_TRUE(hs::test::pump([&] { return moduleFrame.mpoActiveView() != nullptr; }));
    EXPECT_EQ(moduleFrame.mpoActiveView()->mpoNode()->moGetName(AdminNode::ntTreeText),
              QStringLiteral("SampleModule:report.smpl"));
    EXPECT_TRUE(prompts->records().isEmpty());
}

TEST_F(JoinFrame, PrintWritesEveryPageOfTheActiveViewsNodeToThePrinter)
{
    PrintingNode node(QStringLiteral("Printed"));
    node.mlAddRef(); // kept: the node lives on the stack
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(&node), S_OK);
    ASSERT_NE(frame->mpoActiveView(), nullptr);
    frame->mvUpdateCommandUI();
    EXPECT_TRUE(frame->mpoCommandAction(MainFrame::kCmdPrint)->isEnabled());

    const QString pdf = hs::test::freshDir() + QStringLiteral("/out.pdf");
    frame->printer().setOutputFormat(QPrinter::PdfFormat);
    frame->printer().setOutputFileName(pdf);
    frame->mvOnCommand(MainFrame::kCmdPrint);
    EXPECT_EQ(node.pages, QList<int>({1, 2, 3}));
    EXPECT_EQ(node.stages, QList<int>({1, 3, 3, 3, 4})) << "answer 2 prints without the dialog";
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 3);

    // The node cancels in its first stage: nothing is printed.
    node.beforeDialog = 1;
    node.stages.clear();
    node.pages.clear();
    EXPECT_FALSE(frame->mbPrintActiveView(false));
    EXPECT_EQ(node.stages, QList<int>({1}));

    // Otherwise the print dialog runs through the prompter; cancelled: nothing.
    node.beforeDialog = 0;
    node.stages.clear();
    alertpane::ScriptedScope prompts;
    prompts->pushModalAnswer(QDialog::Rejected);
    EXPECT_FALSE(frame->mbPrintActiveView(false));
    EXPECT_EQ(node.stages, QList<int>({1}));
    EXPECT_EQ(prompts->records().first().dialogName, QStringLiteral("PrintDialog"));
    frame.reset();
}

namespace {

// A fresh folder `name` holding the file "notes", whose name tells nothing
// of its type (a type read from its content would open it), and in *watch
// an inotify descriptor that records the file's being opened or read.
void folderWithWatchedFile(const QString &name, QString *folder, int *watch)
{
    *folder = hs::test::freshDir(name);
    const QString file = *folder + QStringLiteral("/notes");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("plain words\n");
    }
    *watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(*watch, 0);
    ASSERT_GE(::inotify_add_watch(*watch, QFile::encodeName(file).constData(), IN_OPEN | IN_ACCESS), 0);
}

// Whether the watched file was opened or read; closes the watch.
bool watchedFileOpened(int watch)
{
    char events[4096];
    const bool opened = ::read(watch, events, sizeof events) > 0;
    ::close(watch);
    return opened;
}

// The names of the entries of `folder` the model lists, each entry's icon
// and type asked for as a view that shows them asks.
QStringList entriesAsShown(QFileSystemModel *model, const QString &folder)
{
    QStringList listed;
    const QModelIndex parent = model->index(folder);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        listed << model->index(row, 0, parent).data().toString();
        model->index(row, 0, parent).data(Qt::DecorationRole);
        model->index(row, 2, parent).data();
    }
    return listed;
}

} // namespace

// The Print dialog's output-file box completes from the folder typed into
// it by names alone: listing the folder opens none of its files (one whose
// reading blocks, such as /proc/kmsg, would freeze the program).
TEST_F(JoinFrame, ThePrintDialogsFileBoxListsAFolderWithoutOpeningItsFiles)
{
    PrintingNode node(QStringLiteral("Printed"));
    node.mlAddRef(); // kept: the node lives on the stack
    node.beforeDialog = 0;
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(&node), S_OK);
    QString folder;
    int watch = -1;
    ASSERT_NO_FATAL_FAILURE(folderWithWatchedFile(QStringLiteral("print-folder"), &folder, &watch));

    alertpane::ScriptedScope prompts;
    QStringList listed;
    prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        QLineEdit *box = nullptr;
        for (QLineEdit *edit : dialog.findChildren<QLineEdit *>()) {
            if (edit->completer() && qobject_cast<QFileSystemModel *>(edit->completer()->model()))
                box = edit;
        }
        ASSERT_TRUE(box) << "the dialog has no file-name box that completes";
        auto *model = qobject_cast<QFileSystemModel *>(box->completer()->model());
        EXPECT_EQ(model->iconProvider(), alertpane::nameOnlyIconProvider());
        dialog.show();
        box->clear();
        QTest::keyClicks(box, folder + QLatin1Char('/'));
        // The completer lists the folder; its popup shows each entry's icon
        // and type.
        ASSERT_TRUE(hs::test::pump([&] { return model->rowCount(model->index(folder)) > 0; }))
            << "the completer did not list the folder typed";
        listed = entriesAsShown(model, folder);
        QCoreApplication::processEvents();
    });
    EXPECT_FALSE(frame->mbPrintActiveView(false));
    EXPECT_EQ(prompts->records().value(0).dialogName, QStringLiteral("PrintDialog"));
    EXPECT_EQ(listed, QStringList {QStringLiteral("notes")});
    EXPECT_FALSE(watchedFileOpened(watch)) << "a file of the folder was opened to list it";
    frame.reset();
}

namespace {

// Closes every file or Print dialog shown a while from now, and again
// while `context` lives: a dialog a test does not expect (Qt's own, which
// the prompter does not run) would otherwise wait for a user for good.
void closeStrayDialogsLater(QObject *context)
{
    auto *sweep = new QTimer(context);
    QObject::connect(sweep, &QTimer::timeout, sweep, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (dialog && dialog->isVisible()
                && (qobject_cast<QFileDialog *>(dialog) || qobject_cast<QPrintDialog *>(dialog)))
                dialog->reject();
        }
    });
    sweep->start(2000);
}

} // namespace

// The "..." beside the Print dialog's output-file box browses through the
// prompter's save dialog: a folder browsed to there is listed by names
// alone, so none of its files is opened (reading one such as /proc/kmsg
// blocks for good) and the window thread keeps answering; the name chosen
// goes into the box and selects printing to a file.
TEST_F(JoinFrame, ThePrintDialogsFileBrowserListsAFolderWithoutOpeningItsFiles)
{
    PrintingNode node(QStringLiteral("Printed"));
    node.mlAddRef(); // kept: the node lives on the stack
    node.beforeDialog = 0;
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(&node), S_OK);
    // The watched file and a named pipe (opening it for reading waits for a
    // writer).
    QString folder;
    int watch = -1;
    ASSERT_NO_FATAL_FAILURE(folderWithWatchedFile(QStringLiteral("print-browse"), &folder, &watch));
    const QByteArray pipe = QFile::encodeName(folder + QStringLiteral("/pipe"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    // Should the window thread block, the watchdog opens the pipe's writing
    // end, which frees whatever waits to read it, and the test fails instead
    // of hanging.
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    std::atomic<bool> barked {false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        if (ended.wait_for(held, std::chrono::seconds(60), [&] { return finished; }))
            return;
        barked = true;
        const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    });

    alertpane::ScriptedScope prompts;
    prompts->setInteractive();
    QWidget *shownBrowser = nullptr;
    bool namesOnly = false;
    QStringList listed;
    QString boxAfterChoice;
    bool printsToFile = false;
    // A file dialog that is not the prompter's (Qt's own) is closed after a
    // while, so that the test goes on.
    QTimer::singleShot(0, frame.get(), [&] {
        QDialog *print = nullptr;
        hs::test::pump([&] {
            print = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            return print && print->objectName() == QStringLiteral("PrintDialog");
        });
        if (!print || print->objectName() != QStringLiteral("PrintDialog")) {
            ADD_FAILURE() << "the Print dialog was not shown";
            return;
        }
        auto *browse = print->findChild<QAbstractButton *>(QStringLiteral("fileBrowser"));
        auto *box = print->findChild<QLineEdit *>(QStringLiteral("filename"));
        auto *printers = print->findChild<QComboBox *>(QStringLiteral("printers"));
        if (!browse || !box || !printers) {
            ADD_FAILURE() << "the Print dialog has no \"...\" beside its output-file box";
            print->reject();
            return;
        }
        // The browser: the folder typed into its name box and Enter, as a
        // user browses there; its entries with their icons and types.
        QTimer::singleShot(0, print, [&] {
            QFileDialog *files = nullptr;
            hs::test::pump([&] { return (files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); });
            if (!files)
                return;
            shownBrowser = files;
            namesOnly = files->iconProvider() == alertpane::nameOnlyIconProvider();
            auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *model = files->findChild<QFileSystemModel *>();
            if (name && model) {
                name->setText(folder);
                QTest::keyClick(name, Qt::Key_Return);
                hs::test::pump([&] {
                    return files->directory().absolutePath() == folder && model->rowCount(model->index(folder)) > 0;
                });
                listed = entriesAsShown(model, folder);
                // Time for the model's own thread to gather what it reads.
                hs::test::pump([] { return false; }, 300);
            }
            files->reject();
        });
        browse->click();

        // A name chosen in the browser goes into the box.
        prompts->setScripted();
        prompts->pushFileAnswer({folder + QStringLiteral("/out.pdf")});
        closeStrayDialogsLater(print);
        browse->click();
        boxAfterChoice = box->text();
        printsToFile = printers->currentIndex() == printers->count() - 1;
        print->reject();
    });
    frame->mvOnCommand(MainFrame::kCmdPrint);
    {
        std::lock_guard<std::mutex> held(lock);
        finished = true;
    }
    ended.notify_all();
    watchdog.join();

    EXPECT_FALSE(barked.load()) << "the window thread stopped answering";
    EXPECT_TRUE(shownBrowser) << "the \"...\" showed no file dialog";
    EXPECT_TRUE(namesOnly) << "the browser types files by their content";
    EXPECT_TRUE(listed.contains(QStringLiteral("notes"))) << listed.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(watchedFileOpened(watch)) << "a file of the folder browsed was opened to list it";
    const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_LT(writer, 0) << "the named pipe was opened for reading";
    if (writer >= 0)
        ::close(writer);
    QList<alertpane::PromptRecord> browsers;
    for (const alertpane::PromptRecord &r : prompts->records()) {
        if (r.kind == alertpane::PromptRecord::Kind::SaveFile)
            browsers << r;
    }
    // (Expectations only from here on: the frame goes before the node.)
    EXPECT_EQ(browsers.size(), 2) << "the browser is not the prompter's";
    if (browsers.size() == 2) {
        EXPECT_EQ(browsers[0].caption, QStringLiteral("Print To File ..."));
        EXPECT_EQ(browsers[0].answer, IDCANCEL);
        EXPECT_EQ(browsers[1].answer, IDOK);
    }
    EXPECT_EQ(boxAfterChoice, folder + QStringLiteral("/out.pdf"));
    EXPECT_TRUE(printsToFile);
    EXPECT_EQ(node.stages, QList<int>({1})) << "the cancelled dialog prints nothing";
    frame.reset();
}

// The print preview's Print shows the Print dialog through the prompter,
// made as the Print command's is: its "..." asks for the file through the
// prompter's save dialog (which lists by names alone); accepted, the pages
// are printed.
TEST_F(JoinFrame, ThePrintPreviewsPrintShowsThePrintDialogThroughThePrompter)
{
    PrintingNode node(QStringLiteral("Previewed"));
    node.mlAddRef(); // kept: the node lives on the stack
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(&node), S_OK);
    const QString folder = hs::test::freshDir(QStringLiteral("preview-print"));
    const QString pdf = folder + QStringLiteral("/preview.pdf");
    frame->printer().setOutputFormat(QPrinter::PdfFormat);
    frame->printer().setOutputFileName(pdf);
    alertpane::ScriptedScope prompts;
    QString boxAfterChoice;
    prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        QAction *print = nullptr;
        for (QAction *action : dialog.findChildren<QAction *>()) {
            if (action->text() == QStringLiteral("Print"))
                print = action;
        }
        ASSERT_TRUE(print);
        // Qt's own dialogs, were they shown, are closed after a while.
        closeStrayDialogsLater(&dialog);
        prompts->pushModalAnswer(QDialog::Accepted, [&](QDialog &settings) {
            auto *browse = settings.findChild<QAbstractButton *>(QStringLiteral("fileBrowser"));
            auto *box = settings.findChild<QLineEdit *>(QStringLiteral("filename"));
            ASSERT_TRUE(browse && box);
            prompts->pushFileAnswer({folder + QStringLiteral("/chosen.pdf")});
            browse->click();
            boxAfterChoice = box->text();
        });
        print->trigger();
    });
    frame->mvOnCommand(MainFrame::kCmdPrintPreview);
    // (Expectations only: the frame goes before the node.)
    QStringList asked;
    for (const alertpane::PromptRecord &r : prompts->records())
        asked << (r.kind == alertpane::PromptRecord::Kind::SaveFile ? r.caption : r.dialogName);
    EXPECT_EQ(asked,
              (QStringList {QStringLiteral("Print To File ..."), QStringLiteral("PrintDialog"),
                            QStringLiteral("PrintPreviewDialog")}));
    EXPECT_EQ(boxAfterChoice, folder + QStringLiteral("/chosen.pdf"));
    QFile out(pdf);
    EXPECT_TRUE(out.open(QIODevice::ReadOnly)) << "the accepted dialog printed nothing";
    EXPECT_TRUE(out.readAll().startsWith("%PDF"));
    frame.reset();
}

// A node window whose least size is wider than the frame opens with (the
// vault's "Database" view) stays inside the area, beside an open view.
TEST_F(JoinFrame, AViewWiderThanItsStartSizeOpensInsideTheArea)
{
    frame->show();
    QCoreApplication::processEvents();
    QWidget *viewport = frame->mpoMdiArea()->viewport();
    FakeNode first(QStringLiteral("First"));
    FakeNode wide(QStringLiteral("Wide"));
    first.mlAddRef(); // kept: the nodes live on the stack
    wide.mlAddRef();
    wide.minWindowSize = QSize(viewport->width() * 3 / 4 + 60, 100);
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(&first), S_OK);
    frame->mpoMdiArea()->activeSubWindow()->move(viewport->width() / 3, 20);
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(&wide), S_OK);
    QCoreApplication::processEvents();
    QMdiSubWindow *sub = frame->mpoMdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    const QRect g = sub->geometry();
    EXPECT_GE(g.left(), 0);
    EXPECT_GE(g.top(), 0);
    EXPECT_LE(g.right(), viewport->width() - 1) << "the view reaches past the area's right edge";
    EXPECT_LE(g.bottom(), viewport->height() - 1);
    EXPECT_GE(sub->widget()->width(), wide.minWindowSize.width());
    frame.reset();
}

TEST_F(JoinFrame, PictureOfTheMainWindowWithTheStartPage)
{
    PropertiesBar *pane = frame->mpoTreePane();
    ASSERT_TRUE(pane->mbActivateNode(moduleItem(tree.alpha), tree.alpha));
    ASSERT_TRUE(pane->mbActivateNode(moduleItem(tree.beta), tree.beta));
    frame->recentItems().mvAddRecentItem(MruItem::spoFile(QStringLiteral("/projects/pumps.vxp")));
    frame->mpoMdiArea()->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frame->mpoStatusBar()->show();
    frame->show();
    QCoreApplication::processEvents();
    const QImage shot = frame->grab().toImage();
    shot.save(QDir(QStringLiteral(HS_BIN_DIR)).absoluteFilePath(QStringLiteral("../join_main_window.png")));
    // The page fills the client area: its own background, not the area's grey.
    QWidget *viewport = frame->mpoMdiArea()->viewport();
    ASSERT_EQ(frame->mpoStartPage()->size(), viewport->size());
    const QPoint inside = viewport->mapTo(frame.get(), QPoint(viewport->width() - 10, viewport->height() - 10));
    EXPECT_NE(shot.pixelColor(inside), QColor(171, 178, 191));
    ASSERT_EQ(frame->mpoStartPage()->painter().entries().GetCount(), 3);
}
