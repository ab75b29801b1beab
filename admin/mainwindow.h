#pragma once
// The main frame of the administration program: the tree pane docked on the
// left, the node views in a multi-document area, the main toolbar, the node
// toolbar that shows the buttons of the active view's node, and the status
// bar with the background-job pane. It routes the standard commands to the
// active node view, follows the state of background jobs, keeps its
// placement in the registry and refuses to close while jobs run. It owns the
// recently used list with the start page behind the node views, the receiver
// of the refresh broadcast, the application commands and the printer.

#include "admin/recentitems.h"

#include "shared/adminbase/adminnode.h"
#include "shared/ui/coalescedcall.h"

#include <QIcon>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>

class AdminTemplate;
class AppCommands;
class ExportFileSupport;
class MsgWorkNotifyCallback;
class QPrinter;
class RefreshReceiver;
class StartPage;
class WorkManager;
class CStatusBarEx;
class HelmsteadView;
class PropertiesBar;
class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QToolBar;
class ShellHost;

class MainFrame : public QMainWindow, public RecentItemsHost
{
    Q_OBJECT
public:
    // Command ids.
    static constexpr int kCmdReadMapFile = 102;
    static constexpr int kCmdWorkPane = 130;
    static constexpr int kCmdTreePane = 131;
    static constexpr int kCmdAddServer = 139;
    static constexpr int kCmdFeedback = 32782;
    static constexpr int kCmdSave = 57603;
    static constexpr int kCmdSaveAs = 57604;
    static constexpr int kCmdPrint = 57607;
    static constexpr int kCmdPrintPreview = 57609;
    static constexpr int kCmdPrintSetup = 57606;
    static constexpr int kCmdImport = 137;
    static constexpr int kCmdNewExportFile = 138;
    static constexpr int kCmdClientLog = 1528;
    static constexpr int kCmdWorkMonitor = 150;
    static constexpr int kCmdHelp = 32772;
    static constexpr int kCmdAdministrationGuide = 32776;
    static constexpr int kCmdReplicationGuide = 32777;
    static constexpr int kCmdCopy = 57634;
    static constexpr int kCmdCut = 57635;
    static constexpr int kCmdPaste = 57637;
    static constexpr int kCmdUndo = 57643;
    static constexpr int kCmdRedo = 57644;
    static constexpr int kCmdAbout = 57664;
    static constexpr int kCmdExit = 57665;
    static constexpr int kCmdStatusBar = 59393;
    static constexpr int kCmdToolbar = 59392;
    // The bars carry the ids of the View commands that show and hide them.
    static constexpr int kIdMainToolbar = kCmdToolbar;
    static constexpr int kIdStatusBar = kCmdStatusBar;
    static constexpr int kFirstNodeButton = 1002;
    static constexpr int kLastNodeButton = 1502;
    // Status-bar panes.
    static constexpr int kPaneText = 0;
    static constexpr int kPaneCaps = 59137;
    static constexpr int kPaneNum = 59138;
    static constexpr int kPaneScroll = 59139;
    // Messages.
    static constexpr std::uint32_t kMsgWorkState = 1025;
    static constexpr std::uint32_t kMsgStatusText = 1026;
    static constexpr std::uintptr_t kStatusTextMagic = 1234;

    explicit MainFrame(ShellHost &host, QWidget *parent = nullptr);
    ~MainFrame() override;

    // Creation: placement, bars, tree pane, title and icons. False when the
    // main toolbar or the status bar cannot be made.
    bool mbCreate();

    ShellHost &host() const { return m_host; }
    AdminTemplate &docTemplate() const { return *m_template; }
    QMdiArea *mpoMdiArea() const { return m_mdi; }
    PropertiesBar *mpoTreePane() const { return m_tree; }
    CStatusBarEx *mpoStatusBar() const { return m_statusBar; }
    QToolBar *mpoMainToolbar() const { return m_mainToolbar; }
    QToolBar *mpoNodeToolbar() const { return m_nodeToolbar; }
    HelmsteadView *mpoActiveView() const;
    // The action of a command id of the menus and toolbars (null: none).
    QAction *mpoCommandAction(int id) const;

    // Operations of other parts of the program.
    AdminNode *mpFindServerNode(const QString &serverName, bool create, const QString &loginText, bool flag);
    AdminNode *mpoShowVault(const QString &vaultName, const QString &userName, const QString &password);
    void mvOnNodeCmdResult(AdminNode::ContextMenuCmd result, AdminNode *node);
    void mvForgetNodeItem(AdminNode *node);
    AdminNode::ContextMenuCmd mhOnStdCmd(AdminNode::StdCmd cmd);
    void mvSetActiveView(HelmsteadView *view);
    void mvViewClosed(HelmsteadView *view);
    void mvSubscribeWorkStatus();

    // Runs a command as the menus, toolbars and status bar do.
    void mvOnCommand(int id, std::intptr_t param = 0);
    // Brings every command's enabled and checked state up to date.
    void mvUpdateCommandUI();
    // Asks for one such update once the events now queued are handled; the
    // frame asks after every input event, so several merge into one.
    void mvScheduleCommandUI();
    // The active child window shows an export file; saving it.
    bool mbExportFileActive() const;
    bool mbSaveActiveExportFile(bool askPath);
    // The node toolbar's command numbers, in button order.
    const QList<std::uint32_t> &nodeToolbarCommands() const { return m_nodeCommands; }
    QString moStatusText() const;
    QString moWorkPaneTooltip() const;
    bool mbWorkPaneHasIcon() const;

    // The saved placement key and values; "StatusBar" (DWORD, 1 shown)
    // keeps the status bar's state with the placement.
    static QString placementKey();
    static constexpr char kStatusBarValue[] = "StatusBar";

    // The recently used list and the start page that shows it.
    RecentItems &recentItems() const { return *m_recent; }
    StartPage *mpoStartPage() const { return m_startPage; }
    // RecentItemsHost.
    int miOpenRecentPath(const MruItem &item) override;
    void mvOpenFile(const QString &path) override;
    int miCountVaults() override;

    // Opens a file the program is asked to open (recently used, dropped).
    bool mbOpenDocumentFile(const QString &path);
    // Opens the file named on the command line.
    void mvOpenCommandLineFile(const QString &path);
    AppCommands &appCommands() const { return *m_appCommands; }
    // The export-file documents (not owned; null: none installed).
    void mvSetExportFileSupport(ExportFileSupport *support);

    // The receiver of the refresh broadcast (listening on the session bus
    // when there is one).
    RefreshReceiver *mpoRefreshReceiver() const { return m_refresh; }

    // Where the work monitor gets its jobs: the application's work manager
    // (made on first use; null: none can be made) and the notification
    // callback it subscribes to. Without them the host's monitor is shown.
    struct WorkAccess
    {
        std::function<WorkManager *()> manager;
        std::function<std::shared_ptr<MsgWorkNotifyCallback>()> callback;
    };
    void mvSetWorkAccess(WorkAccess access) { m_workAccess = std::move(access); }
    // Opens the work monitor's view (one at most) or brings it to the front.
    void mvShowWorkMonitor();

    // The printer of Print, Print Preview and Print Setup.
    QPrinter &printer();
    // Prints the active view's node; false when nothing was printed.
    bool mbPrintActiveView(bool preview);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Files dropped on the frame open one by one as mbOpenDocumentFile opens
    // them; only local files are taken.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Closes every document window (File > Exit, Window > Close All): first
    // each is asked to save, node views before export files (saving a node's
    // editor can store its object into the export file it was opened from,
    // which is asked about after); only when none was cancelled do they all
    // close. False: a window stays.
    bool mbCloseAllWindows();
    QAction *mpoAddCommand(QMenu *menu, int id, const QString &text, const QKeySequence &key = QKeySequence());
    void mvCreateMenus();
    bool mbCreateToolbars();
    bool mbCreateStatusBar();
    void mvCreateTreePane();
    void mvLoadPlacement();
    void mvSavePlacement();
    static bool mbSavedStatusBarShown();
    void mvDispatchCommand(int id, std::intptr_t param);
    void mvOnWorkState(std::uint32_t param, std::int32_t orderId);
    void mvSetWorkPane(const QIcon &icon, const QString &tip);
    void mvHideNodeToolbar();
    void mvReadMapFile();
    void mvOnAppDeactivated();
    void mvCreateStartPage();
    void mvPrintSetup();
    void mvAddSavedFile();

    ShellHost &m_host;
    CStatusBarEx *m_statusBar = nullptr;
    QToolBar *m_mainToolbar = nullptr;
    PropertiesBar *m_tree = nullptr;
    QDockWidget *m_treeDock = nullptr;
    QToolBar *m_nodeToolbar = nullptr;
    QMdiArea *m_mdi = nullptr;
    HelmsteadView *m_activeView = nullptr; // cleared by mvViewClosed
    QList<std::uint32_t> m_nodeCommands;
    QStringList m_nodeDescriptions;
    QLabel *m_textPane = nullptr;
    QLabel *m_workPane = nullptr;
    QIcon m_warningIcon;
    QIcon m_hourglassIcon;
    bool m_workPaneHasIcon = false;
    hs::ui::CoalescedCall m_commandUI {this, [this] { mvUpdateCommandUI(); }};
    QObject *m_commandUITrigger = nullptr; // the application's event filter that asks for updates
    QMap<int, QAction *> m_commands;
    std::unique_ptr<AdminTemplate> m_template;
    std::unique_ptr<RecentItems> m_recent;
    StartPage *m_startPage = nullptr; // a child of the client area, behind the view frames
    RefreshReceiver *m_refresh = nullptr; // child object
    std::unique_ptr<AppCommands> m_appCommands;
    std::unique_ptr<QPrinter> m_printer;
    WorkAccess m_workAccess;
};
