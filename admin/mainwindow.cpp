/*
 * Builds and runs the main window of the administration program: menus, toolbars, status bar, a
 * dock with the vault tree, and an MDI area that holds node views and export-file windows over a
 * start page. Commands with an id, whether from a menu, a toolbar or a WM_COMMAND message, meet in
 * mvOnCommand, which dispatches them and then refreshes the command states. The active view is the
 * shared state behind this: its node fills the node toolbar, receives the standard commands and
 * decides which are enabled. mbCreate has to follow the constructor, because it makes the area,
 * bars and tree the other methods work on. Closing runs through closeEvent, which refuses while a
 * fill or background work is running or a child window declines.
 */
#include "admin/mainwindow.h"

#include "admin/aboutdlg.h"
#include "admin/appcommands.h"
#include "admin/exportfilesupport.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/refreshreceiver.h"
#include "admin/shellcontrols.h"
#include "admin/shellhost.h"
#include "admin/startpage.h"
#include "admin/workmonitornode.h"

#include "admin/work/workmessage.h"

#include "shared/adminbase/wndmsg.h"
#include "shared/adminbase/workstatus.h"
#include "shared/infra/settings.h"
#include "shared/ui/commandguard.h"
#include "shared/ui/fillprogress.h"
#include "shared/ui/wficonloader.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPrinter>
#include <QSharedMemory>
#include <QToolBar>

namespace {

const QString kHelmsteadFile = QStringLiteral("Helmstead");

// One size in pixels for toolbar pictures and the work pane, asked of the DPI helper so that they
// scale together.
int smallImageSize() { return CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon); }

// The result can be a null icon. Callers test for that and fall back to a theme, style or drawn
// picture, or leave the icon unset.
QIcon libraryIcon(const QString &png)
{
    const hs::IconHandle handle = ghLoadWfPngIconAsPerDPI(png, eImageSmallIcon);
    return handle.icon();
}

// Toolbar pictures the icon library has no image for, drawn in the
// program's colours at the toolbar's image size.
QIcon drawnIcon(int id, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it is cleared before anything is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below are laid out on a grid of 16 by 16 units. At size 24 the factor is 1.5, so
    // a rectangle at 1.5 with width 13 lands at pixel 2.25 and is 19.5 pixels wide.
    p.scale(size / 16.0, size / 16.0);
    const QColor ink(52, 73, 112);
    const QColor paper(250, 250, 252);
    const QColor accent(70, 130, 200);
    p.setPen(QPen(ink, 1.0));
    switch (id) {
    case MainFrame::kCmdSave:
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
        p.setBrush(paper);
        p.drawRect(QRectF(4, 2, 8, 5));
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
        break;
    case MainFrame::kCmdCut:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 10, 4, 4));
        p.drawEllipse(QRectF(10, 10, 4, 4));
        p.drawLine(QPointF(5.5, 10.5), QPointF(11, 1.5));
        p.drawLine(QPointF(10.5, 10.5), QPointF(5, 1.5));
        break;
    case MainFrame::kCmdCopy:
        p.setBrush(paper);
        p.drawRect(QRectF(1.5, 1.5, 9, 10));
        p.drawRect(QRectF(5.5, 4.5, 9, 10));
        break;
    case MainFrame::kCmdPaste:
        p.setBrush(QColor(196, 160, 110));
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1, 1);
        p.setBrush(paper);
        p.drawRect(QRectF(6.5, 6.5, 8, 8.5));
        p.setBrush(ink);
        p.drawRect(QRectF(5.5, 1, 5, 3));
        break;
    case MainFrame::kCmdUndo:
    case MainFrame::kCmdRedo: {
        // Redo is the undo arrow mirrored.
        if (id == MainFrame::kCmdRedo) {
            // Together the two calls map x to 16 - x: the arrow's corner at 1.5 lands at 14.5.
            // Without the translation the mirrored picture would lie at negative x, outside the
            // pixmap.
            p.translate(16, 0);
            p.scale(-1, 1);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(accent, 2.0));
        QPainterPath path;
        path.moveTo(4, 7);
        path.cubicTo(7, 3, 14, 4, 13, 11);
        p.drawPath(path);
        p.setPen(QPen(ink, 1.0));
        p.setBrush(accent);
        p.drawPolygon(QPolygonF({QPointF(1.5, 4), QPointF(7, 6), QPointF(2.5, 10)}));
        break;
    }
    case MainFrame::kCmdPrint:
        p.setBrush(paper);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(160, 170, 190));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        p.setBrush(paper);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        break;
    case MainFrame::kCmdAbout:
        p.setBrush(accent);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(paper, 2.0));
        p.drawLine(QPointF(8, 7), QPointF(8, 12));
        p.drawPoint(QPointF(8, 4.5));
        break;
    // An id without a drawing gives a fully transparent picture, not a null icon. The feedback
    // command ends here; its toolbar action is hidden.
    default:
        break;
    }
    return QIcon(pixmap);
}

// The picture of a main toolbar command: the icon library's where it has one.
QIcon commandIcon(int id)
{
    QString png;
    switch (id) {
    case MainFrame::kCmdSave:
        png = QStringLiteral("PNG_SAVE");
        break;
    case MainFrame::kCmdCopy:
        png = QStringLiteral("PNG_COPY");
        break;
    case MainFrame::kCmdUndo:
        png = QStringLiteral("PNG_UNDO");
        break;
    default:
        break;
    }
    if (!png.isEmpty()) {
        // A null icon is not an error here: the search goes on with the theme and ends with the
        // drawn picture.
        const QIcon icon = libraryIcon(png);
        if (!icon.isNull())
            return icon;
    }
    // Commands the icon library has no picture for: the desktop's icon theme
    // (chosen by the icon library), else a drawn picture.
    const char *themeName = nullptr;
    switch (id) {
    case MainFrame::kCmdCut:
        themeName = "edit-cut";
        break;
    case MainFrame::kCmdPaste:
        themeName = "edit-paste";
        break;
    case MainFrame::kCmdRedo:
        themeName = "edit-redo";
        break;
    case MainFrame::kCmdPrint:
        themeName = "document-print";
        break;
    case MainFrame::kCmdAbout:
        themeName = "help-browser";
        break;
    default:
        break;
    }
    if (themeName) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
        if (!icon.isNull())
            return icon;
    }
    return drawnIcon(id, smallImageSize());
}

// The standard command of a command id; 0 for none.
AdminNode::StdCmd stdCmdOf(int id)
{
    switch (id) {
    case MainFrame::kCmdSave:
        return AdminNode::scSave;
    case MainFrame::kCmdSaveAs:
        return AdminNode::scSaveAs;
    case MainFrame::kCmdCopy:
        return AdminNode::scCopy;
    case MainFrame::kCmdCut:
        return AdminNode::scCut;
    case MainFrame::kCmdPaste:
        return AdminNode::scPaste;
    case MainFrame::kCmdUndo:
        return AdminNode::scUndo;
    case MainFrame::kCmdRedo:
        return AdminNode::scRedo;
    case MainFrame::kCmdPrint:
    // Preview and printing share one standard command, so a node that can print enables both menu
    // entries.
    case MainFrame::kCmdPrintPreview:
        return AdminNode::scPrint;
    // Zero tells mvUpdateCommandUI that no node decides about this command, and its enabled state
    // is then left alone.
    default:
        return AdminNode::StdCmd(0);
    }
}

// Watches the program's events and asks the frame for a command-state
// update after each one that can change what a command may do.
class CommandUITrigger : public QObject
{
public:
    explicit CommandUITrigger(MainFrame *frame) : QObject(frame), m_frame(frame) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::KeyRelease:
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
        case QEvent::Drop:
        case QEvent::Close:
        case QEvent::ModifiedChange:
            // Only a request is made here, because a filter runs before the watched object has
            // handled its event. States read at this point would still be those from before the
            // click or key.
            m_frame->mvScheduleCommandUI();
            break;
        default:
            break;
        }
        // The base version returns false, so the event goes on to its receiver; the filter only
        // looks on.
        return QObject::eventFilter(watched, event);
    }

private:
    MainFrame *m_frame;
};

} // namespace

// One registry path under the current user for loading and saving, so the window rectangle and the
// status bar flag written at closing are found at the next start.
QString MainFrame::placementKey() { return QString::fromUtf16(hs::kProductRootKey) + QStringLiteral("\\Helmstead"); }

// Only the helper objects are set up here; the child widgets follow in mbCreate. The hooks let
// AppCommands show messages and open node views through the frame. They capture the frame itself,
// so they may be called only while it lives.
MainFrame::MainFrame(ShellHost &host, QWidget *parent)
    : QMainWindow(parent)
    , m_host(host)
    , m_template(std::make_unique<AdminTemplate>(*this))
    , m_recent(std::make_unique<RecentItems>(this))
{
    setObjectName(QStringLiteral("MainFrame"));
    AppCommands::Hooks hooks;
    hooks.message = [this](const QString &text, unsigned type) {
        alertpane::prompter().messageBox(text, type, QString(), this);
    };
    hooks.activateNodeView = [this](AdminNode *node) { m_template->mhActivateNodeView(node); };
    m_appCommands = std::make_unique<AppCommands>(host.mpoModuleMgr(), std::move(hooks));
}

// The parts are deleted by hand, in order, and not left to Qt's deletion of children. That would
// run in the base class destructor, after the members of MainFrame are gone, while closing views
// still call back into the frame.
MainFrame::~MainFrame()
{
    // The application's event filter goes first: closing the window while it
    // is taken apart sends events that must not reach the frame any more.
    delete m_commandUITrigger;
    m_commandUITrigger = nullptr;
    // Ends the subscription made by mvSubscribeWorkStatus, so that no work state is sent to a
    // frame that is gone.
    m_host.mvUnsubscribeWork(this);
    // The start page's entries point into the list: the page goes first.
    delete m_startPage;
    m_startPage = nullptr;
    // The receiver was given the tree, so it goes before the dock that owns the tree.
    delete m_refresh;
    m_refresh = nullptr;
    // Views tell the frame when they go: close them while the frame is whole.
    // A frame closed by a successful close of the main window has already left
    // the area's list and waits for its deferred deletion, so every frame
    // below the area is deleted here, not only the listed ones.
    if (m_mdi) {
        const QList<QMdiSubWindow *> frames = m_mdi->findChildren<QMdiSubWindow *>();
        // Deleting one frame can take others with it, since the search also finds nested ones. A
        // guarded pointer turns null then, and deleting null does nothing, so no frame is deleted
        // twice.
        QList<QPointer<QMdiSubWindow>> guarded(frames.cbegin(), frames.cend());
        for (const QPointer<QMdiSubWindow> &frame : std::as_const(guarded))
            delete frame.data();
    }
    m_template.reset();
    // The tree is the dock's widget and is deleted with it; its pointer is therefore only cleared.
    delete m_treeDock;
    m_treeDock = nullptr;
    m_tree = nullptr;
}

// The order matters. The menus register their actions before the toolbars look them up, the status
// bar exists before its command is run, and the tree exists before the refresh receiver gets it.
// The event filter comes last, when everything a command update reads is in place. False means
// that the bars could not be made.
bool MainFrame::mbCreate()
{
    mvLoadPlacement();
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    m_mdi->setBackground(QColor(171, 178, 191));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    // The area also reports a null frame, for instance when the program loses the focus. The
    // active view is kept in that case, so its toolbar and commands are still there when the user
    // comes back.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *frame) {
        auto *child = qobject_cast<ChildFrame *>(frame);
        if (HelmsteadView *view = child ? child->mpoView() : nullptr)
            view->OnActivateView();
        else if (frame && !child)
            // Another kind of window (an export file's) is active: the node
            // view before it is no longer, and its toolbar goes.
            mvSetActiveView(nullptr);
        // Save and Save As follow the active window (an export file's too).
        mvScheduleCommandUI();
    });
    mvCreateMenus();
    if (!mbCreateToolbars() || !mbCreateStatusBar())
        return false;
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    mvCreateTreePane();
    const QString title =
        TSS_internal(22, QStringLiteral("TS"), QString(), goGetProductName() + QStringLiteral(" Administration"));
    setWindowTitle(title);
    const QIcon icon = libraryIcon(QStringLiteral("PNG_VELMORA"));
    if (!icon.isNull()) {
        setWindowIcon(icon);
        // Windows without an icon of their own (export-file documents, file
        // dialogs, message boxes) show the program's, not the toolkit's.
        QApplication::setWindowIcon(icon);
    }
    setAcceptDrops(true);
    mvCreateStartPage();
    m_recent->mvLoadRecentItems();
    // Broadcasts of other programs reach the tree while the frame lives; a
    // session without a bus simply receives none.
    m_refresh = new RefreshReceiver(m_tree, this);
    // Evaluated at the time of each question, so it reflects whether the frame is disabled or a
    // modal dialog is up at that moment.
    m_refresh->mvSetBlockedCheck([this] { return !isEnabled() || QApplication::activeModalWidget() != nullptr; });
    m_refresh->mbListen();
    // The frame starts with the status bar hidden; View > Status Bar shows it.
    // A status bar shown when the frame last closed is shown again.
    mvOnCommand(kCmdStatusBar);
    // The command flips the bar's state: one call leaves the new bar hidden, and the second one,
    // made only for a stored non-zero flag, brings it back.
    if (mbSavedStatusBarShown())
        mvOnCommand(kCmdStatusBar);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationInactive)
            mvOnAppDeactivated();
    });
    // Command states follow what the user does: every click, key, focus or
    // window change anywhere in the program queues one update, so no timer
    // polls the nodes while the program sits idle.
    m_commandUITrigger = new CommandUITrigger(this);
    qApp->installEventFilter(m_commandUITrigger);
    mvUpdateCommandUI();
    return true;
}

// Creates the action for a command id and enters it in m_commands, where the toolbars and
// mvUpdateCommandUI find it. The frame owns the action; a null menu gives one that is for a
// toolbar only. Each id should be added once, as a second insert replaces the entry and the first
// action would get no more state updates.
QAction *MainFrame::mpoAddCommand(QMenu *menu, int id, const QString &text, const QKeySequence &key)
{
    auto *action = new QAction(text, this);
    action->setData(QVariant::fromValue<std::uint32_t>(std::uint32_t(id)));
    if (!key.isEmpty())
        action->setShortcut(key);
    connect(action, &QAction::triggered, this, [this, id] { mvOnCommand(id); });
    if (menu)
        menu->addAction(action);
    m_commands.insert(id, action);
    return action;
}

// Fills the menu bar with English texts first and translates them in one pass at the end. It has
// to run before mbCreateToolbars, which reuses these actions.
void MainFrame::mvCreateMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    mpoAddCommand(file, kCmdNewExportFile, QStringLiteral("&New Export File"));
    mpoAddCommand(file, kCmdImport, QStringLiteral("&Import..."));
    mpoAddCommand(file, kCmdAddServer, QStringLiteral("Add &Server..."));
    file->addSeparator();
    mpoAddCommand(file, kCmdSave, QStringLiteral("&Save"), QKeySequence::Save);
    mpoAddCommand(file, kCmdSaveAs, QStringLiteral("Save &As..."), QKeySequence::SaveAs);
    file->addSeparator();
    mpoAddCommand(file, kCmdPrint, QStringLiteral("&Print..."), QKeySequence::Print);
    mpoAddCommand(file, kCmdPrintPreview, QStringLiteral("Print Pre&view"));
    mpoAddCommand(file, kCmdPrintSetup, QStringLiteral("P&rint Setup..."));
    file->addSeparator();
    mpoAddCommand(file, kCmdExit, QStringLiteral("E&xit"), QKeySequence::Quit);
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    mpoAddCommand(edit, kCmdUndo, QStringLiteral("&Undo"), QKeySequence::Undo);
    // Redo answers both of the usual keys.
    mpoAddCommand(edit, kCmdRedo, QStringLiteral("&Redo"))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    edit->addSeparator();
    mpoAddCommand(edit, kCmdCut, QStringLiteral("Cu&t"), QKeySequence::Cut);
    mpoAddCommand(edit, kCmdCopy, QStringLiteral("&Copy"), QKeySequence::Copy);
    mpoAddCommand(edit, kCmdPaste, QStringLiteral("&Paste"), QKeySequence::Paste);
    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    // A click flips the check mark by itself, but mvOnCommand ends with mvUpdateCommandUI, which
    // sets the mark from what is really shown. The mark therefore also follows changes made
    // without the menu.
    mpoAddCommand(view, kCmdToolbar, QStringLiteral("&Toolbar"))->setCheckable(true);
    mpoAddCommand(view, kCmdStatusBar, QStringLiteral("&Status Bar"))->setCheckable(true);
    mpoAddCommand(view, kCmdTreePane, QStringLiteral("File &Vault Tree"))->setCheckable(true);
    view->addSeparator();
    mpoAddCommand(view, kCmdWorkMonitor, QStringLiteral("&Work Monitor"));
    mpoAddCommand(view, kCmdClientLog, QStringLiteral("&Client Log File"));
    QMenu *window = menuBar()->addMenu(QStringLiteral("&Window"));
    window->setObjectName(QStringLiteral("WindowMenu"));
    window->addAction(QStringLiteral("&Cascade"), this, [this] { m_mdi->cascadeSubWindows(); });
    window->addAction(QStringLiteral("&Tile"), this, [this] { m_mdi->tileSubWindows(); });
    window->addAction(QStringLiteral("Close &All"), this, [this] { mbCloseAllWindows(); });
    // Below the arrangement commands: one entry for each open window in the
    // order they were opened, the active one checked; choosing an entry
    // brings its window to the front.
    QAction *listStart = window->addSeparator();
    connect(window, &QMenu::aboutToShow, this, [this, window, listStart] {
        // The window list is rebuilt each time the menu opens. The loop walks a copy of the action
        // list, so removing entries does not shift its indexes.
        const QList<QAction *> actions = window->actions();
        // If the separator were not found, indexOf would give -1 and i would start at 0; the test
        // i > 0 then ends the loop at once instead of removing Cascade, Tile and Close All.
        for (qsizetype i = actions.indexOf(listStart) + 1; i > 0 && i < actions.size(); ++i) {
            window->removeAction(actions[i]);
            // removeAction only takes the entry out of the menu; the object still has to be
            // deleted, or one set of entries would pile up with every opening.
            actions[i]->deleteLater();
        }
        int number = 0;
        for (QMdiSubWindow *frame : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
            if (frame->isHidden())
                continue;
            ++number;
            QString title = frame->windowTitle();
            // "[*]" is Qt's placeholder for the modified mark and means nothing in a menu. An
            // ampersand is doubled so that it is shown and not taken as a shortcut: "R&D[*]"
            // becomes "R&&D" and reads "R&D".
            title.remove(QStringLiteral("[*]")).replace(QLatin1Char('&'), QStringLiteral("&&"));
            // Only the first nine entries get a digit as shortcut key. "&10" would underline just
            // the 1 and clash with the first window.
            QAction *entry = window->addAction(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                                           : QStringLiteral("%1 %2").arg(number).arg(title));
            entry->setCheckable(true);
            entry->setChecked(frame == m_mdi->activeSubWindow());
            // The window may be closed between the opening of the menu and the choice; the guarded
            // pointer is null then and the entry does nothing.
            QPointer<QMdiSubWindow> guarded(frame);
            connect(entry, &QAction::triggered, this, [this, guarded] {
                if (!guarded)
                    return;
                // A minimized window is restored: the entry names it to
                // show it, and activating a minimized frame shows nothing.
                if (guarded->isMinimized())
                    guarded->showNormal();
                m_mdi->setActiveSubWindow(guarded);
            });
        }
        // Without an open window the separator would be the last thing in the menu, with nothing
        // below it.
        listStart->setVisible(number > 0);
    });
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    mpoAddCommand(help, kCmdHelp, QStringLiteral("&Help"))->setShortcut(QKeySequence(Qt::Key_F1));
    mpoAddCommand(help, kCmdAdministrationGuide, QStringLiteral("Administration Guide"));
    mpoAddCommand(help, kCmdReplicationGuide, QStringLiteral("Replication Guide"));
    mpoAddCommand(help, hs::appcmd::kUseWebHelp, QStringLiteral("Use Tarnwick &Web Help"))->setCheckable(true);
    help->addSeparator();
    mpoAddCommand(help, kCmdAbout, QStringLiteral("&About %1 Administration...").arg(goGetProductName()));
    const QList<QAction *> menus = menuBar()->actions();
    for (QAction *menu : menus) {
        if (menu->menu()) {
            // Runs once, after the menus are filled. The entries of the window list are made later
            // and do not pass through it, so window titles stay as they are.
            gbTranslateMenu(menu->menu(), QStringLiteral("Menus"), kHelmsteadFile, false);
            // States are brought up to date before the menu is seen, whether or not a queued
            // update has run yet.
            connect(menu->menu(), &QMenu::aboutToShow, this, &MainFrame::mvUpdateCommandUI);
        }
    }
}

bool MainFrame::mbCreateToolbars()
{
    const int image = smallImageSize();
    m_mainToolbar = new QToolBar(QStringLiteral("Standard"), this);
    m_mainToolbar->setObjectName(QStringLiteral("MainToolbar"));
    setControlId(m_mainToolbar, kIdMainToolbar);
    m_mainToolbar->setIconSize(QSize(image, image));
    m_mainToolbar->setAllowedAreas(Qt::AllToolBarAreas);
    // A zero stands for a separator; the other entries are command ids in the order of the
    // buttons.
    const int buttons[] = {kCmdSave, 0,        kCmdCut, kCmdCopy,  kCmdPaste,    0,
                           kCmdUndo, kCmdRedo, 0,       kCmdPrint, kCmdFeedback, kCmdAbout};
    for (int id : buttons) {
        if (id == 0) {
            m_mainToolbar->addSeparator();
            continue;
        }
        // Menu and toolbar share one action per command, so enabling, disabling or checking it
        // shows in both places.
        QAction *action = m_commands.value(id);
        // The feedback command has no menu entry, so its action is made here without a menu; it is
        // hidden below.
        if (!action)
            action = mpoAddCommand(nullptr, id, QString());
        action->setIcon(commandIcon(id));
        if (id == kCmdFeedback)
            action->setVisible(false);
        m_mainToolbar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_mainToolbar);
    gvHookTooltips(m_mainToolbar);

    m_nodeToolbar = new QToolBar(QStringLiteral("Node"), this);
    m_nodeToolbar->setObjectName(QStringLiteral("NodeToolbar"));
    m_nodeToolbar->setIconSize(QSize(image, image));
    m_nodeToolbar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, m_nodeToolbar);
    // It starts empty and hidden; mvSetActiveView fills and shows it when the active node
    // describes a toolbar.
    m_nodeToolbar->hide();
    gvHookTooltips(m_nodeToolbar);
    return true;
}

bool MainFrame::mbCreateStatusBar()
{
    m_statusBar = new CStatusBarEx(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    setControlId(m_statusBar, kIdStatusBar);
    m_textPane = new QLabel(m_statusBar);
    m_statusBar->mvAddPane(kPaneText, m_textPane);
    m_workPane = new QLabel(m_statusBar);
    m_workPane->setFixedWidth(smallImageSize() + 8);
    m_workPane->setAlignment(Qt::AlignCenter);
    m_statusBar->mvAddPane(kCmdWorkPane, m_workPane);
    mvSetWorkPane(QIcon(), TSS_internal(92, QStringLiteral("TS"), kHelmsteadFile, QStringLiteral("Work Monitor")));
    const std::pair<int, const char *> locks[] = {{kPaneCaps, "CAP"}, {kPaneNum, "NUM"}, {kPaneScroll, "SCRL"}};
    for (const auto &[id, text] : locks) {
        auto *pane = new QLabel(QString::fromLatin1(text), m_statusBar);
        // Disabled labels are drawn greyed, which shows the lock as off.
        pane->setEnabled(false);
        m_statusBar->mvAddPane(id, pane);
    }
    setStatusBar(m_statusBar);
    return true;
}

void MainFrame::mvCreateTreePane()
{
    m_treeDock = new QDockWidget(this);
    m_treeDock->setObjectName(QStringLiteral("TreePaneDock"));
    m_treeDock->setWindowTitle(QStringLiteral("File Vault Tree"));
    m_treeDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_treeDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable
                            | QDockWidget::DockWidgetClosable);
    m_tree = new PropertiesBar(*this, m_host, m_treeDock);
    m_treeDock->setWidget(m_tree);
    addDockWidget(Qt::LeftDockWidgetArea, m_treeDock);
    const int width = CDPIHelper::get()->scaleX(300);
    m_tree->setMinimumWidth(CDPIHelper::get()->scaleX(50));
    resizeDocks({m_treeDock}, {width}, Qt::Horizontal);
    // The dock can be closed with its own button, without any command. This keeps the check mark
    // of the menu entry right in that case.
    connect(m_treeDock, &QDockWidget::visibilityChanged, this, [this](bool) { mvUpdateCommandUI(); });
    m_tree->mbCreate();
}

HelmsteadView *MainFrame::mpoActiveView() const { return m_activeView; }

QAction *MainFrame::mpoCommandAction(int id) const { return m_commands.value(id, nullptr); }

// ---- placement --------------------------------------------------------------

void MainFrame::mvLoadPlacement()
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, placementKey(), KEY_READ, false))
        return;
    DWORD left = 0, top = 0, right = 0, bottom = 0;
    // The rectangle is used only if all four values are there; a partial set leaves the window at
    // its default place.
    if (!key.mbGetDword(QStringLiteral("WindowMinPtx"), left) || !key.mbGetDword(QStringLiteral("WindowMinPty"), top)
        || !key.mbGetDword(QStringLiteral("WindowMaxPtx"), right)
        || !key.mbGetDword(QStringLiteral("WindowMaxPty"), bottom))
        return;
    // The stored right and bottom edges are exclusive, while QRect takes its last corner as
    // inclusive, hence the - 1. With left 100 and right 900 the rectangle runs from 100 to 899 and
    // is 800 wide. The cast to a signed type brings back negative positions, as on a monitor left
    // of the main one: 0xFFFFFB50 is -1200.
    const QRect rect(QPoint(std::int32_t(left), std::int32_t(top)),
                     QPoint(std::int32_t(right) - 1, std::int32_t(bottom) - 1));
    if (rect.width() > 0 && rect.height() > 0)
        setGeometry(rect);
}

// A missing key or value counts as not shown, which is the state of a first start.
bool MainFrame::mbSavedStatusBarShown()
{
    Registry key;
    DWORD shown = 0;
    return key.mbOpen(HKEY_CURRENT_USER, placementKey(), KEY_READ, false)
        && key.mbGetDword(QString::fromLatin1(kStatusBarValue), shown) && shown != 0;
}

void MainFrame::mvSavePlacement()
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, placementKey(), hs::kUserKeyAccess, true))
        return;
    // Written before the rectangle is checked, so the flag is kept even when there is no valid
    // geometry to store.
    if (m_statusBar)
        key.mbSetDword(QString::fromLatin1(kStatusBarValue), m_statusBar->isHidden() ? 0 : 1);
    // For a maximized or minimized window the restored size is stored. Otherwise the next start
    // would open a normal window with the dimensions of the full screen.
    const QRect rect = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    if (!rect.isValid())
        return;
    key.mbSetDword(QStringLiteral("WindowMinPtx"), DWORD(std::int32_t(rect.left())));
    key.mbSetDword(QStringLiteral("WindowMinPty"), DWORD(std::int32_t(rect.top())));
    // Left plus width is the exclusive edge that mvLoadPlacement expects. QRect::right() is one
    // less, and using it would shrink the window by a pixel with every run.
    key.mbSetDword(QStringLiteral("WindowMaxPtx"), DWORD(std::int32_t(rect.left() + rect.width())));
    key.mbSetDword(QStringLiteral("WindowMaxPty"), DWORD(std::int32_t(rect.top() + rect.height())));
}

// ---- operations -------------------------------------------------------------

AdminNode *MainFrame::mpFindServerNode(const QString &serverName, bool create, const QString &loginText, bool flag)
{
    AdminNode *root = m_tree ? m_tree->mpoGetRootNode() : nullptr;
    if (!root)
        return nullptr;
    AdminNode *server = m_host.mpoFindServerNode(root, serverName, create, loginText, flag);
    // The root came with a reference for the caller, which is given back once the search is done.
    // The pointer to the server node is passed on as the host returned it.
    root->mlRelease();
    return server;
}

AdminNode *MainFrame::mpoShowVault(const QString &vaultName, const QString &userName, const QString &password)
{
    return m_tree ? m_tree->mpoShowVault(vaultName, userName, password) : nullptr;
}

void MainFrame::mvOnNodeCmdResult(AdminNode::ContextMenuCmd result, AdminNode *node)
{
    if (!node || !m_tree)
        return;
    // The node's own tree item comes first. Failing that, the item that mpFindItemOfView gives for
    // it is used, and the result is then applied to that item's own node and not to the one passed
    // in. If neither exists, the result is dropped.
    if (QTreeWidgetItem *item = m_tree->mpFindItem(node))
        m_tree->mvApplyCmdResult(result, item, node);
    else if (QTreeWidgetItem *own = m_tree->mpFindItemOfView(node))
        m_tree->mvApplyCmdResult(result, own, TreeCtrl2::mpoGetItemNode(own));
}

void MainFrame::mvForgetNodeItem(AdminNode *node)
{
    if (m_tree)
        m_tree->mvForgetNode(node);
}

AdminNode::ContextMenuCmd MainFrame::mhOnStdCmd(AdminNode::StdCmd cmd)
{
    if (!m_activeView)
        return AdminNode::cmcNone;
    const AdminNode::ContextMenuCmd r = m_activeView->meOnStdCmd(cmd);
    return r;
}

void MainFrame::mvHideNodeToolbar()
{
    // The command list goes together with the buttons, so a node button command that arrives late
    // finds no entry and is ignored in mvDispatchCommand.
    m_nodeCommands.clear();
    m_nodeDescriptions.clear();
    if (m_nodeToolbar) {
        m_nodeToolbar->clear();
        m_nodeToolbar->hide();
    }
}

// Switches from one view to the next in a fixed order: the old node is told while its view is
// still the active one, then the pointer changes, the toolbar is rebuilt, the new node is told,
// and the command states follow. Setting the same view again does nothing, so no node sees a
// needless pair of deactivate and activate. With null, or a view without a node, the method ends
// after hiding the toolbar.
void MainFrame::mvSetActiveView(HelmsteadView *view)
{
    if (view == m_activeView)
        return;
    if (m_activeView) {
        AdminNode *old = m_activeView->mpoNode();
        if (old && old->mbIsStdCmdEnabled(AdminNode::scDeactivate))
            old->meOnStdCmd(AdminNode::scDeactivate, view);
    }
    m_activeView = view;
    mvHideNodeToolbar();
    AdminNode *node = view ? view->mpoNode() : nullptr;
    if (!node)
        return;
    ToolbarDesc desc;
    const QPixmap strip = node->mhGetToolbar(desc);
    // A strip returned by the node wins over the one in the description. Separate icons, where
    // given, win over both for their button.
    const QPixmap images = strip.isNull() ? desc.strip : strip;
    if (!images.isNull() || !desc.icons.isEmpty()) {
        m_nodeCommands = desc.commands;
        m_nodeDescriptions = desc.descriptions;
        // The strip holds square pictures side by side, so its height is also the width of each
        // one.
        const int side = images.isNull() ? 0 : images.height();
        // The second condition keeps the ids inside the range reserved for node buttons; commands
        // beyond it get no button, as their ids would be taken for other commands.
        for (int i = 0; i < m_nodeCommands.size() && kFirstNodeButton + i <= kLastNodeButton; ++i) {
            // The id is the button's index plus a fixed base. mvDispatchCommand and
            // mvUpdateCommandUI subtract the base again to find the command in m_nodeCommands, so
            // the two must keep the same order.
            const int id = kFirstNodeButton + i;
            QIcon icon;
            if (i < desc.icons.size())
                icon = desc.icons[i];
            else if (side > 0 && (i + 1) * side <= images.width())
                icon = QIcon(images.copy(i * side, 0, side, side));
            auto *action = new QAction(icon, desc.tips.value(i), m_nodeToolbar);
            action->setData(QVariant::fromValue<std::uint32_t>(std::uint32_t(id)));
            action->setStatusTip(m_nodeDescriptions.value(i));
            connect(action, &QAction::triggered, this, [this, id] { mvOnCommand(id); });
            m_nodeToolbar->addAction(action);
            gvSetTooltipText(std::uint32_t(id), desc.tips.value(i));
        }
        m_nodeToolbar->show();
    } else {
        m_nodeCommands.clear();
        m_nodeToolbar->hide();
    }
    // The node is told only after its toolbar is up, and the final update then reads the states as
    // activation left them.
    if (node->mbIsStdCmdEnabled(AdminNode::scActivate))
        node->meOnStdCmd(AdminNode::scActivate, view);
    mvUpdateCommandUI();
}

void MainFrame::mvViewClosed(HelmsteadView *view)
{
    // The view is on its way out, so its node gets no deactivate command as in mvSetActiveView.
    // Dropping the pointer keeps later commands and updates from using a deleted view; other views
    // closing change nothing.
    if (view && view == m_activeView) {
        m_activeView = nullptr;
        mvHideNodeToolbar();
    }
}

// The messages come back to the frame as kMsgWorkState and are taken up in event(). The destructor
// ends the subscription.
void MainFrame::mvSubscribeWorkStatus() { m_host.mvSubscribeWork(this, kMsgWorkState, 0xFF, 0xFF); }

// The node is told that the program has lost the focus, but its view stays the active one and
// keeps its toolbar. Null is passed because no other view takes over.
void MainFrame::mvOnAppDeactivated()
{
    AdminNode *node = m_activeView ? m_activeView->mpoNode() : nullptr;
    if (node && node->mbIsStdCmdEnabled(AdminNode::scDeactivate))
        node->meOnStdCmd(AdminNode::scDeactivate, nullptr);
}

// ---- commands ---------------------------------------------------------------

void MainFrame::mvOnCommand(int id, std::intptr_t param)
{
    // Every menu, toolbar and posted command passes here: one that throws is
    // logged and reported, and the frame goes on.
    hs::ui::runGuarded(this, QStringLiteral("MainFrame::mvOnCommand"), [&] { mvDispatchCommand(id, param); });
    // Also reached after a command that threw, since runGuarded deals with the exception, so the
    // states match whatever the command got done.
    mvUpdateCommandUI();
}

void MainFrame::mvDispatchCommand(int id, std::intptr_t param)
{
    // The work pane reports mouse messages through its command id, with the message in `param`.
    // Only a double click opens the monitor; the rest is swallowed here.
    if (id == kCmdWorkPane) {
        if (param == std::intptr_t(hs::msg::WM_LBUTTONDBLCLK))
            mvShowWorkMonitor();
        return;
    }
    if (id >= kFirstNodeButton && id <= kLastNodeButton) {
        const int index = id - kFirstNodeButton;
        AdminNode *node = m_activeView ? m_activeView->mpoNode() : nullptr;
        // A posted command can arrive after the toolbar has changed, so the index is checked
        // against the present list: index 2 with only two commands left is ignored.
        if (node && index < m_nodeCommands.size())
            node->mvOnToolbarCmd(m_activeView->mpoNodeWindow(), int(m_nodeCommands[index]));
        return;
    }
    switch (id) {
    case kCmdReadMapFile:
        mvReadMapFile();
        break;
    case kCmdTreePane:
        if (m_treeDock)
            m_treeDock->setVisible(!m_treeDock->isVisible());
        break;
    case kCmdAddServer:
        if (m_tree)
            m_tree->mvAddServer();
        break;
    case kCmdSave:
        // An export file in the current window takes the command first. Only if there is none does
        // it go to the document of the active node view.
        if (mbSaveActiveExportFile(false))
            break;
        if (m_activeView && m_activeView->document()) {
            m_activeView->document()->mvOnFileSave();
            mvAddSavedFile();
        }
        break;
    case kCmdSaveAs:
        if (mbSaveActiveExportFile(true))
            break;
        if (m_activeView && m_activeView->document()) {
            m_activeView->document()->mvOnFileSaveAs();
            mvAddSavedFile();
        }
        break;
    case kCmdPrint:
        mbPrintActiveView(false);
        break;
    case kCmdPrintPreview:
        mbPrintActiveView(true);
        break;
    case kCmdPrintSetup:
        mvPrintSetup();
        break;
    case kCmdAbout: {
        CAboutDlg about(this);
        alertpane::prompter().runModal(about);
        break;
    }
    case kCmdWorkMonitor:
        mvShowWorkMonitor();
        break;
    case kCmdCopy:
    case kCmdCut:
    case kCmdPaste:
    case kCmdUndo:
    case kCmdRedo:
        // The node answers a standard command with a result that may concern its tree item, so the
        // answer is handed on to the tree. Without an active view the node is null and nothing is
        // applied.
        mvOnNodeCmdResult(mhOnStdCmd(stdCmdOf(id)), m_activeView ? m_activeView->mpoNode() : nullptr);
        break;
    case kCmdStatusBar:
        // isHidden tells the bar's own state even before the frame is shown, and mbCreate relies
        // on that. isVisible would be false for both of its calls there, and the bar would end up
        // shown each time.
        m_statusBar->setVisible(m_statusBar->isHidden());
        break;
    case kCmdToolbar:
        m_mainToolbar->setVisible(m_mainToolbar->isHidden());
        break;
    case kCmdExit:
        close();
        break;
    default:
        // Ids without a case here, such as kCmdImport or the help entries, are left to
        // AppCommands.
        m_appCommands->mbOnCommand(id, this);
        break;
    }
}

void MainFrame::mvScheduleCommandUI() { m_commandUI.request(); }

// Sets enabled states and check marks from the present situation and keeps nothing of its own, so
// it can be called at any time and repeatedly. The standard commands depend on the active view,
// the check marks on what is shown, and the node buttons on the node.
void MainFrame::mvUpdateCommandUI()
{
    for (auto it = m_commands.constBegin(); it != m_commands.constEnd(); ++it) {
        const int id = it.key();
        QAction *action = it.value();
        const AdminNode::StdCmd cmd = stdCmdOf(id);
        if (cmd != 0) {
            bool enabled = false;
            // An export file's window has no node view, so without this test Save and Save As
            // would be greyed while it is the current window.
            if ((id == kCmdSave || id == kCmdSaveAs) && mbExportFileActive())
                enabled = true;
            else if (m_activeView) {
                // Saving is a matter of the view's document; the other standard commands are asked
                // of the view.
                if (id == kCmdSave || id == kCmdSaveAs)
                    enabled = m_activeView->document() && m_activeView->document()->mbIsSaveEnabled(cmd);
                else
                    enabled = m_activeView->mbUpdateStdCmd(cmd);
            }
            action->setEnabled(enabled);
        }
    }
    if (QAction *a = m_commands.value(kCmdTreePane))
        a->setChecked(m_treeDock && !m_treeDock->isHidden());
    if (QAction *a = m_commands.value(kCmdStatusBar))
        a->setChecked(m_statusBar && !m_statusBar->isHidden());
    if (QAction *a = m_commands.value(kCmdToolbar))
        a->setChecked(m_mainToolbar && !m_mainToolbar->isHidden());
    if (QAction *a = m_commands.value(hs::appcmd::kUseWebHelp))
        a->setChecked(gbUseWebHelp());
    AdminNode *node = m_activeView ? m_activeView->mpoNode() : nullptr;
    const QList<QAction *> buttons = m_nodeToolbar ? m_nodeToolbar->actions() : QList<QAction *>();
    for (QAction *action : buttons) {
        // Turns the id stored in the action back into its index; actions outside the list are
        // skipped.
        const int index = int(action->data().toUInt()) - kFirstNodeButton;
        if (!node || index < 0 || index >= m_nodeCommands.size())
            continue;
        const int state = node->miGetToolbarCmdState(int(m_nodeCommands[index]), m_activeView);
        // The state is a set of bits. Bit 1 enables the button. Bits 2 and 4 make it checkable,
        // checked for 2 and unchecked for 4; 8 and 16 work the same way and are applied last. So 3
        // is enabled and checked, 5 enabled and unchecked, and 1 leaves the check state untouched.
        action->setEnabled(state & 1);
        if (state & (2 | 4)) {
            action->setCheckable(true);
            action->setChecked(state & 2);
        }
        if (state & (8 | 16)) {
            action->setCheckable(true);
            action->setChecked(state & 8);
        }
    }
}

void MainFrame::mvReadMapFile()
{
    QSharedMemory block(QStringLiteral("604D38CB-2526-442e-94D9-DA2CED93F091"));
    QByteArray data;
    if (block.attach(QSharedMemory::ReadOnly) && block.size() >= 1028) {
        block.lock();
        data = QByteArray(static_cast<const char *>(block.constData()) + 4, 1024);
        block.unlock();
        block.detach();
        return;
    }
    alertpane::prompter().messageBox(QStringLiteral("Error reading mapfile data"), MB_OK, QString(), this);
}

// ---- status -----------------------------------------------------------------

QString MainFrame::moStatusText() const { return m_textPane ? m_textPane->text() : QString(); }

QString MainFrame::moWorkPaneTooltip() const { return m_workPane ? m_workPane->toolTip() : QString(); }

bool MainFrame::mbWorkPaneHasIcon() const { return m_workPaneHasIcon; }

// Shows the icon and tooltip in the work pane, which has to exist already. A null icon empties the
// pane and is remembered as such for mbWorkPaneHasIcon.
void MainFrame::mvSetWorkPane(const QIcon &icon, const QString &tip)
{
    const int side = smallImageSize();
    m_workPaneHasIcon = !icon.isNull();
    m_workPane->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(side, side));
    m_workPane->setToolTip(tip);
}

void MainFrame::mvOnWorkState(std::uint32_t param, std::int32_t orderId)
{
    const std::uint32_t newState = Work::newStateOf(param);
    // A finished order is passed to the host before the active orders are counted below, so the
    // count is taken after the host has dealt with it.
    if (newState == Work::kStateCompleted)
        m_host.mbOnWorkCompleted(orderId);
    // A suspended order waits for the user, so its warning goes before the count of running jobs
    // even if others go on. The warning stays until the next message with another state replaces
    // it.
    if (newState == Work::kStateSuspended) {
        // The picture is loaded at the first need and kept. If the icon library has none, the
        // style's own warning icon is used.
        if (m_warningIcon.isNull())
            m_warningIcon = libraryIcon(QStringLiteral("PNG_WARNING"));
        if (m_warningIcon.isNull())
            m_warningIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
        mvSetWorkPane(m_warningIcon,
                      TSS_internal(104, QStringLiteral("TS"), kHelmsteadFile,
                                   QStringLiteral("One or more background jobs need user attention!")));
        return;
    }
    // The number is asked anew for each message and not kept up by counting, so a missed or
    // repeated message cannot make it drift.
    const int n = m_host.miCountActiveWork();
    if (n > 0) {
        if (m_hourglassIcon.isNull())
            m_hourglassIcon = libraryIcon(QStringLiteral("PNG_HOURGLASS"));
        if (m_hourglassIcon.isNull())
            m_hourglassIcon = style()->standardIcon(QStyle::SP_BrowserReload);
        mvSetWorkPane(m_hourglassIcon,
                      hs::format(TSS_internal(105, QStringLiteral("TS"), kHelmsteadFile,
                                              QStringLiteral("There are %d background jobs currently running.")),
                                 n));
    } else {
        mvSetWorkPane(QIcon(), TSS_internal(92, QStringLiteral("TS"), kHelmsteadFile, QStringLiteral("Work Monitor")));
    }
}

// ---- events -----------------------------------------------------------------

bool MainFrame::event(QEvent *event)
{
    // Work states can come in two event classes, this one and WndMsgEvent below; both lead to
    // mvOnWorkState. The cast is valid because the event type has been compared first.
    if (event->type() == Work::MessageEvent::eventType()) {
        auto *msg = static_cast<Work::MessageEvent *>(event);
        if (msg->message() == kMsgWorkState) {
            mvOnWorkState(std::uint32_t(msg->wParam()), std::int32_t(msg->lParam()));
            return true;
        }
    }
    if (event->type() == WndMsgEvent::eventType()) {
        auto *msg = static_cast<WndMsgEvent *>(event);
        switch (msg->message()) {
        case hs::msg::WM_COMMAND:
            // Only the low 16 bits of the first parameter are the command id, as usual for
            // WM_COMMAND: 0x00010064 gives command 0x64.
            mvOnCommand(int(msg->wParam() & 0xFFFF), msg->lParam());
            msg->setResult(0);
            return true;
        case kMsgWorkState:
            mvOnWorkState(std::uint32_t(msg->wParam()), std::int32_t(msg->lParam()));
            return true;
        // The second parameter is read as a pointer to a QString only if the first holds the
        // agreed value. The label takes its own copy, so the sender's text is not needed after the
        // call.
        case kMsgStatusText:
            // The second parameter points to the text for the time of the call.
            if (msg->wParam() == kStatusTextMagic && msg->lParam() != 0)
                m_textPane->setText(*reinterpret_cast<const QString *>(msg->lParam()));
            msg->setResult(0);
            return true;
        default:
            break;
        }
    }
    return QMainWindow::event(event);
}

// The checks run from the cheapest refusal to the one that involves the user: running fills, then
// background work, then the child windows. Each refusal ignores the event, which keeps the frame
// open.
void MainFrame::closeEvent(QCloseEvent *event)
{
    // A fill that lets events through (its progress is up) still works on
    // the windows: the frame stays until it has ended or been cancelled.
    if (FillProgress::mbAnyRunning()) {
        event->ignore();
        return;
    }
    // Done before the remaining checks, so the placement is stored even when the closing is
    // refused further down.
    mvSavePlacement();
    // False means that orders are still active; the monitor is opened so that the user can see
    // them. On success the manager is gone, but if a window then declines to close, the host
    // creates a new one at the next use.
    if (!m_host.mbStopWork()) {
        mvShowWorkMonitor();
        alertpane::prompter().messageBox(
            TSS_internal(103, QStringLiteral("TS"), kHelmsteadFile,
                         QStringLiteral("Please wait until all background jobs have finished before exiting.")),
            MB_OK | MB_ICONINFORMATION, QString(), this);
        event->ignore();
        return;
    }
    if (!mbCloseAllWindows()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Closes all child windows or none, in two passes: first each one is only asked, then all are
// closed. If the third of three windows declines, the first two are therefore still open. True
// means that the area is empty afterwards.
bool MainFrame::mbCloseAllWindows()
{
    ExportFileSupport *files = m_appCommands->exportFileSupport();
    // Windows with export files are kept apart so that they come after the node views, both when
    // asking and when closing. Within each group the order of creation holds.
    QList<QPointer<QMdiSubWindow>> nodeFrames, fileFrames;
    for (QMdiSubWindow *frame : m_mdi->subWindowList(QMdiArea::CreationOrder))
        (files && files->mbShowsExportFile(frame) ? fileFrames : nodeFrames) << frame;
    const QList<QPointer<QMdiSubWindow>> frames = nodeFrames + fileFrames;
    // The answers are notes for this one run. They are wiped from the frames that remain, so a
    // later attempt to close asks again.
    const auto forgetAnswers = [&frames] {
        for (QMdiSubWindow *frame : frames)
            if (frame)
                frame->setProperty(kCloseAnsweredProperty, QVariant());
    };
    for (QMdiSubWindow *frame : frames) {
        // Handling one window's question can delete another; its guarded pointer gives null here
        // and the window is skipped.
        if (!frame)
            continue;
        // Marks the close event that follows as a question only. The mark is taken off right after
        // it, so the second pass closes for real.
        frame->setProperty(kCloseOnlyAsksProperty, true);
        QCloseEvent ask;
        QCoreApplication::sendEvent(frame, &ask);
        if (frame)
            frame->setProperty(kCloseOnlyAsksProperty, QVariant());
        if (!ask.isAccepted()) {
            forgetAnswers();
            return false;
        }
    }
    for (QMdiSubWindow *frame : frames)
        if (frame)
            frame->close();
    forgetAnswers();
    // A window may still stay open in the second pass, so the result comes from the area's list
    // and not from the answers.
    return m_mdi->subWindowList().isEmpty();
}

void MainFrame::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_startPage && m_mdi)
        m_startPage->setGeometry(m_mdi->viewport()->rect());
    if (m_treeDock && m_tree && !m_treeDock->isFloating()) {
        // The limit follows the width of the frame, so a docked tree cannot crowd out the client
        // area when the window gets narrow. It does not fall below the tree's minimum of 50 scaled
        // pixels, and a floating dock is left alone.
        const int limit = PropertiesBar::miClampWidth(QWIDGETSIZE_MAX, width());
        m_treeDock->setMaximumWidth(std::max(limit, CDPIHelper::get()->scaleX(50)));
    }
}

// ---- start page and recently used items -------------------------------------

void MainFrame::mvCreateStartPage()
{
    // The page lies on the client area behind the view frames: it shows
    // wherever no node view covers it.
    m_startPage = new StartPage(*m_recent, m_mdi->viewport());
    m_startPage->setObjectName(QStringLiteral("StartPage"));
    m_startPage->setGeometry(m_mdi->viewport()->rect());
    m_startPage->lower();
    m_startPage->show();
    // The client area also changes size without the frame doing so, for example when the edge of
    // the dock is dragged. The filter catches those changes.
    m_mdi->viewport()->installEventFilter(this);
}

bool MainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (m_mdi && watched == m_mdi->viewport() && event->type() == QEvent::Resize && m_startPage) {
        m_startPage->setGeometry(m_mdi->viewport()->rect());
        // The page goes to the back again so that it does not cover the view frames, which share
        // the same viewport.
        m_startPage->lower();
    }
    return QMainWindow::eventFilter(watched, event);
}

int MainFrame::miOpenRecentPath(const MruItem &item) { return m_tree ? m_tree->meOpenRecentPath(item) : 2; }

void MainFrame::mvOpenFile(const QString &path) { mbOpenDocumentFile(path); }

int MainFrame::miCountVaults() { return m_tree ? m_tree->miCountVaults() : 0; }

// The current child window, also while the program is not the active one
// (the active child window is null then).
bool MainFrame::mbExportFileActive() const
{
    ExportFileSupport *files = m_appCommands->exportFileSupport();
    return files && m_mdi && files->mbShowsExportFile(m_mdi->currentSubWindow());
}

bool MainFrame::mbSaveActiveExportFile(bool askPath)
{
    ExportFileSupport *files = m_appCommands->exportFileSupport();
    return files && m_mdi && files->mbSaveExportFile(m_mdi->currentSubWindow(), askPath);
}

// Called after a save without knowing how it ended, so it looks at the result: a document without
// a path, or with a path where no file exists, is not entered. A new document whose Save As was
// cancelled thus leaves no entry.
void MainFrame::mvAddSavedFile()
{
    HelmsteadDoc *doc = m_activeView ? m_activeView->document() : nullptr;
    if (!doc || doc->pathName().isEmpty() || !QFileInfo::exists(doc->pathName()))
        return;
    const RefPtr<MruItem> item = MruItem::spoFile(doc->pathName());
    m_recent->mvAddRecentItem(item);
}

// ---- files, work monitor, printing ------------------------------------------

bool MainFrame::mbOpenDocumentFile(const QString &path) { return m_appCommands->mbOpenDocumentFile(path); }

namespace {

// The local files among the URLs of dropped data, in their order.
QStringList droppedLocalFiles(const QMimeData *data)
{
    // Web addresses and URLs with an empty local path are passed over. An empty list means that
    // there is nothing to open, and both drag handlers refuse the data then.
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    }
    return files;
}

} // namespace

void MainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    // One local file is enough for the drag to be accepted; the drop then opens the local files
    // and ignores the rest.
    if (!droppedLocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainFrame::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedLocalFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opening may show messages and dialogs; they come after the drop has
    // ended, so the source's drag loop is not held up by a modal dialog.
    QMetaObject::invokeMethod(
        this,
        [this, files] {
            // The list was copied into the call because the event and its data are gone by now.
            // The frame is the call's context object, so Qt drops the call if the frame is
            // destroyed first.
            for (const QString &path : files)
                mbOpenDocumentFile(path);
        },
        Qt::QueuedConnection);
}

void MainFrame::mvOpenCommandLineFile(const QString &path) { m_appCommands->mvOpenCommandLineFile(path); }

void MainFrame::mvSetExportFileSupport(ExportFileSupport *support) { m_appCommands->setExportFileSupport(support); }

void MainFrame::mvShowWorkMonitor()
{
    // Without its own access to a work manager the frame leaves the monitor to the host; otherwise
    // it builds the node itself from the functions it was given.
    if (!m_workAccess.manager) {
        m_host.mvShowWorkMonitor();
        return;
    }
    WorkManager *manager = m_workAccess.manager();
    if (!manager)
        return;
    auto *node = new (std::nothrow) WorkMonitorNode(
        manager, m_workAccess.callback ? m_workAccess.callback() : std::shared_ptr<MsgWorkNotifyCallback>());
    if (!node) {
        alertpane::prompter().messageBox(QStringLiteral("Could not create a new work monitor! Out of memory?"),
                                         MB_OK | MB_ICONERROR, QString(), this);
        return;
    }
    // Holds the node during the activation, whatever the template does with it. If an open monitor
    // is brought forward instead, the release below gives up this extra node.
    node->mlAddRef();
    // An open monitor view is the same node: it comes to the front instead.
    m_template->mhActivateNodeView(node);
    node->mlRelease();
}

// Made at first use and then kept, so what is chosen in the page setup applies to later prints and
// previews.
QPrinter &MainFrame::printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void MainFrame::mvPrintSetup()
{
    QPageSetupDialog dialog(&printer(), this);
    dialog.setObjectName(QStringLiteral("PrintSetupDialog"));
    alertpane::prompter().runModal(dialog);
}

bool MainFrame::mbPrintActiveView(bool preview)
{
    // The view is asked again because the command can also arrive as a message, without passing
    // through an action that is greyed out.
    if (!m_activeView || !m_activeView->mbUpdateStdCmd(AdminNode::scPrint))
        return false;
    return m_activeView->mbPrint(printer(), preview);
}

#include "moc_mainwindow.cpp"
