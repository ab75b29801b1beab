#include "cards/app/mainframe.h"

#include "cards/app/formwrightapp.h"
#include "cards/app/formwrightservice.h"
#include "cards/design/cardsurface.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/model/carddoc.h"

#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/infra/comerrors.h"
#include "shared/infra/settings.h"
#include "shared/ui/iconcache.h"
#include "shared/ui/ovdesktop.h"
#include "shared/ui/shellinteg.h"
#include "shared/ui/wficonid.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>

#include <unistd.h>

namespace {

QString formwrightKey() { return hs::productRootKey() + QStringLiteral("\\Formwright"); }
QString instancesKey() { return formwrightKey() + QStringLiteral("\\RunningInstances"); }
QString placementKey() { return formwrightKey() + QStringLiteral("\\MainFrame"); }

QString menuText(int id, const char *english)
{
    return TSS_internal(std::uint32_t(id), QStringLiteral("Menus"), QStringLiteral("Formwright"),
                        QString::fromUtf8(english));
}

// Command names for the commands of the toolbars and menus.
const char *commandName(int id)
{
    switch (id) {
    case 57600:
        return "&New";
    case 57601:
        return "&Open...";
    case 57603:
        return "&Save";
    case 57635:
        return "Cu&t";
    case 57634:
        return "&Copy";
    case 57637:
        return "&Paste";
    case 57643:
        return "&Undo";
    case 32803:
        return "&Contents";
    case 32805:
        return "Select &Font...";
    case 32782:
        return "Move and Resize";
    case 32777:
        return "&Icon";
    case 32781:
        return "&Static Text";
    case 32774:
        return "&Frame";
    case 32778:
        return "&Edit";
    case 32772:
        return "&Button";
    case 32779:
        return "&Radio Button";
    case 32775:
        return "Combobox &Dropdown";
    case 32784:
        return "Combobox Dro&plist";
    case 32783:
        return "ComboBox Simple";
    case 32776:
        return "&List";
    case 32780:
        return "&Tab Control";
    case 32773:
        return "&CheckBox";
    case 32808:
        return "D&ate Field";
    case 161:
        return "C&ard Search Control";
    case 32817:
        return "&Variable Search Control";
    case 32793:
        return "&Left";
    case 32795:
        return "&Right";
    case 32797:
        return "&Top";
    case 32796:
        return "&Bottom";
    case 32798:
        return "&Horizontal Center";
    case 32799:
        return "&Vertical Center";
    case 32785:
        return "Same &Width";
    case 32786:
        return "Same H&eight";
    case 32787:
        return "Same &Size";
    case 32812:
        return "Glue Left";
    case 32814:
        return "Glue Right";
    case 32813:
        return "Glue Top";
    case 32815:
        return "Glue Bottom";
    default:
        return "";
    }
}

// The Controls toolbar's tools: Move and Resize and the control tools.
bool isToolCommand(int id) { return id == CFormwrightView::kMoveResizeTool || CFormwrightView::slToolType(id) != 0; }

std::int32_t readInt32(const QByteArray &b, int at)
{
    return std::int32_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16
                        | std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

void appendInt32(QByteArray &b, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
}

} // namespace

QString gsToolTipHtml(const QString &raw)
{
    QString text = raw;
    text.remove(QLatin1Char('&'));
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    if (!text.startsWith(QChar(0x00A4)) || feed < 0)
        return text;
    const QString title = text.mid(1, feed - 1);
    const QString body = text.mid(feed + 1);
    return QStringLiteral("<table width=\"220\"><tr><td><b>") + title.toHtmlEscaped()
        + QStringLiteral("</b></td></tr><tr><td>") + body.toHtmlEscaped() + QStringLiteral("</td></tr></table>");
}

QString goGetTooltipText(int commandId)
{
    QString text =
        TSS_internal(std::uint32_t(commandId), QStringLiteral("Tooltips"), QStringLiteral("Formwright"), QString());
    if (text.isEmpty())
        text = menuText(commandId, commandName(commandId));
    text.remove(QLatin1Char('&'));
    return text;
}

bool gbCardDropAcceptable(const QStringList &formats, const QString &vault)
{
    if (!formats.contains(QString::fromLatin1(kCardDropFormat)))
        return false;
    return vault.isEmpty() || formats.contains(QString::fromLatin1(kVaultDropFormatPrefix) + vault);
}

bool gbDecodeCardDrop(const QByteArray &block, Guid &vault, QList<long> &cardIds)
{
    cardIds.clear();
    if (block.size() < 20)
        return false;
    const std::uint32_t count = std::uint32_t(readInt32(block, 16));
    // Computed in 64 bits: a count near 2^32 must not wrap.
    if (std::uint64_t(block.size()) < 20 + 4 * std::uint64_t(count))
        return false;
    vault = Guid::fromBytes(reinterpret_cast<const std::uint8_t *>(block.constData()));
    for (std::uint32_t i = 0; i < count; ++i)
        cardIds.append(long(std::uint32_t(readInt32(block, int(20 + 4 * i)))));
    return true;
}

// --- the D-Bus object ---

FormwrightService::FormwrightService(CMainFrame *frame) : QObject(frame), m_frame(frame) {}

int FormwrightService::NewCard(int cardType, int n) { return m_frame->miOnNewCardRequest(cardType, n); }

int FormwrightService::OpenCard(int cardId) { return m_frame->miOnOpenCardRequest(cardId); }

// --- child frame ---

CChildFrame::CChildFrame(CFormwrightDoc *doc, QWidget *parent) : QMdiSubWindow(parent), m_doc(doc)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *scroll = new QScrollArea(this);
    // The design view: cards that keep their own undo stack get it.
    auto *design = dynamic_cast<CardDesignDoc *>(doc);
    m_surface = new CFormwrightView(doc, design ? &design->moUndo : nullptr, scroll);
    scroll->setWidget(m_surface);
    scroll->setWidgetResizable(false);
    setWidget(scroll);
    const QString title = doc->moGetTitle().isEmpty() ? doc->moCard().moGetName() : doc->moGetTitle();
    setWindowTitle(title);
    if (IconsManager *icons = IconsManager::spoGetInstance()) {
        const hs::IconHandle icon = icons->mhGetWfIcon(WfIconID(499), 0x8000, 16, 16);
        if (!icon.isNull())
            setWindowIcon(icon.icon());
    }
}

CChildFrame::~CChildFrame()
{
    // The surface's control windows go before the document's controls.
    delete widget();
}

void CChildFrame::mvInitialUpdate()
{
    static_cast<CFormwrightView *>(m_surface)->mvInitialUpdate();
    const QSize surface = m_surface->size();
    resize(qMin(surface.width() + 40, 1000), qMin(surface.height() + 60, 800));
    show();
}

// --- main frame ---

CMainFrame::CMainFrame(CFormwrightApp *app) : m_app(app) { setObjectName(QStringLiteral("CMainFrame")); }

CMainFrame::~CMainFrame()
{
    qApp->removeEventFilter(this);
    unregisterInstance();
    // The painter holds the MDI area's viewport; it goes first. The card
    // windows go before the frame's bars.
    delete m_startPage;
    m_startPage = nullptr;
    if (m_mdi)
        m_mdi->closeAllSubWindows();
    for (QMdiSubWindow *w : m_mdi ? m_mdi->subWindowList() : QList<QMdiSubWindow *>())
        delete w;
}

QToolBar *CMainFrame::makeToolBar(int resourceId, int titleId, const char *title, const QList<int> &commands)
{
    auto *bar = new QToolBar(
        TSS_internal(std::uint32_t(titleId), QStringLiteral("TS"), QString(), QString::fromUtf8(title)), this);
    bar->setObjectName(QString::fromUtf8(title));
    setControlId(bar, resourceId);
    for (int id : commands) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction *action = bar->addAction(goGetTooltipText(id));
        action->setData(id);
        action->setToolTip(gsToolTipHtml(TSS_internal(std::uint32_t(id), QStringLiteral("Tooltips"),
                                                      QStringLiteral("Formwright"), menuText(id, commandName(id)))));
        action->setStatusTip(
            TSS_internal(std::uint32_t(id), QStringLiteral("StatusBarMsg"), QStringLiteral("Formwright"), QString()));
        if (QWidget *button = bar->widgetForAction(action))
            setControlId(button, id);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    m_toolBars.append(bar);
    return bar;
}

QToolBar *CMainFrame::toolBar(int resourceId) const
{
    for (QToolBar *bar : m_toolBars)
        if (controlId(bar) == resourceId)
            return bar;
    return nullptr;
}

bool CMainFrame::mbCreate()
{
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiClient"));
    setCentralWidget(m_mdi);
    // The properties bar follows the active card window.
    m_properties = new PropertiesBar(this);
    addDockWidget(Qt::RightDockWidgetArea, m_properties);
    m_properties->hide();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        auto *card = dynamic_cast<CChildFrame *>(window);
        m_properties->mvSetView(card ? static_cast<CFormwrightView *>(card->mpoGetSurface()) : nullptr);
    });

    // Menus.
    QMenu *file = menuBar()->addMenu(menuText(0, "&File"));
    for (int id : {57600, 57601, 57603}) {
        QAction *a = file->addAction(menuText(id, commandName(id)));
        a->setData(id);
    }
    file->addSeparator();
    QAction *exit = file->addAction(menuText(57665, "E&xit"));
    exit->setData(57665);
    QObject::connect(exit, &QAction::triggered, this, &QWidget::close);
    QObject::connect(file, &QMenu::aboutToShow, this, [this, file] { m_app->mvOnFileMenuPopup(file); });
    QObject::connect(file, &QMenu::triggered, this, [this](QAction *a) {
        const int id = a->data().toInt();
        if (id >= MruRowList::kFirstCommand && id <= MruRowList::kLastCommand)
            m_app->mvOnOpenRecentCard(id);
        else if (id == 57600 || id == 57603)
            mvOnCommand(id);
    });

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    makeToolBar(128, 65, "Main", {57600, 57601, 57603, 0, 57635, 57634, 57637, 57643, 0, 32803, 32805});
    makeToolBar(130, 66, "Controls",
                {32782, 32777, 32781, 32774, 32778, 32772, 32779, 32775, 32784, 32783, 32776, 32780, 32773, 32808, 161,
                 32817, 32836, 32837});
    makeToolBar(149, 67, "Align", {32793, 32795, 0, 32796, 32797, 0, 32798, 32799, 0, 32785, 32786, 32787});
    makeToolBar(150, 259, "Gluing", {32812, 32814, 32813, 32815});
    for (QToolBar *bar : std::as_const(m_toolBars)) {
        for (QAction *action : bar->actions()) {
            const int id = action->data().toInt();
            if (isToolCommand(id))
                action->setCheckable(true);
            // The editing keys are the view's own; New and Save are the frame's.
            if (id == 57600)
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
            else if (id == 57603)
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        }
        connect(bar, &QToolBar::actionTriggered, this, [this](QAction *action) {
            if (const int id = action->data().toInt())
                mvOnCommand(id);
        });
    }
    // Button states follow each input: selection, clipboard and undo change
    // only through it.
    qApp->installEventFilter(this);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &CMainFrame::mvUpdateCommandUI);

    QMenu *view = menuBar()->addMenu(menuText(1, "&View"));
    QAction *showStatus = view->addAction(menuText(59393, "&Status Bar"));
    showStatus->setCheckable(true);
    showStatus->setData(59393);
    QObject::connect(showStatus, &QAction::toggled, statusBar(), &QWidget::setVisible);
    for (const auto &[id, resource] : {std::pair {32790, 149}, std::pair {32791, 130}}) {
        QToolBar *bar = toolBar(resource);
        QAction *toggle = bar->toggleViewAction();
        toggle->setText(menuText(id, id == 32790 ? "&Align" : "&Controls"));
        toggle->setData(id);
        view->addAction(toggle);
    }

    const QString title = TSS_internal(75, QStringLiteral("TS"), QString(), QStringLiteral("Card Editor"));
    setWindowTitle(title);
    VonkRes res;
    QIcon icon;
    for (int size : {32, 16}) {
        QPixmap pixmap;
        if (pixmap.loadFromData(res.icon(100, size)))
            icon.addPixmap(pixmap);
    }
    if (!icon.isNull())
        setWindowIcon(icon);

    // Placement: a stored rectangle of exactly 16 bytes.
    Registry key;
    QByteArray rect;
    DWORD type = 0;
    resize(900, 650);
    if (key.mbOpen(HKEY_CURRENT_USER, placementKey(), KEY_READ, false)
        && key.mbGetBinary(QStringLiteral("MainFrameWnd"), rect, &type) && type == REG_BINARY && rect.size() == 16) {
        const int l = readInt32(rect, 0), t = readInt32(rect, 4), r = readInt32(rect, 8), b = readInt32(rect, 12);
        if (r > l && b > t)
            setGeometry(l, t, r - l, b - t);
    }
    setAcceptDrops(true);

    // The start page on the MDI area's background.
    m_startPage = new OvDesktopPainter(QString(), QString(), this);
    m_startPage->mvAttach(m_mdi->viewport());
    m_startPage->setCommandHandler([this](int id) {
        if (id == MruRowList::kClearCommand)
            m_app->mvOnClearRecentCards();
        else
            m_app->mvOnOpenRecentCard(id);
    });
    // The status bar starts hidden.
    statusBar()->hide();
    return true;
}

QList<CChildFrame *> CMainFrame::moCardFrames() const
{
    QList<CChildFrame *> frames;
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        if (auto *frame = dynamic_cast<CChildFrame *>(w))
            frames.append(frame);
    return frames;
}

CChildFrame *CMainFrame::mpoAddCardFrame(CFormwrightDoc *doc)
{
    auto *frame = new CChildFrame(doc);
    m_mdi->addSubWindow(frame);
    if (m_properties)
        m_properties->mvAttach(static_cast<CFormwrightView *>(frame->mpoGetSurface()));
    return frame;
}

void CMainFrame::mvFillStartPage()
{
    QStringList names;
    for (const MruRow &row : m_app->recentCards().moNewest(MruRowList::kMaxStartPage))
        names.append(row.name);
    m_startPage->mvRebuild(m_mdi->viewport(), names);
    m_mdi->viewport()->update();
}

void CMainFrame::mvFitToScreen()
{
    QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    QRect r = frameGeometry();
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    move(r.topLeft());
}

bool CMainFrame::mvRegisterInstance()
{
    if (m_registered)
        return true;
    m_serviceName = QString::fromLatin1(kServicePrefix) + QString::number(::getpid());
    QDBusConnection bus =
        m_app->busName().isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_app->busName());
    if (bus.isConnected()) {
        m_service = new FormwrightService(this);
        bus.registerObject(QString::fromLatin1(kServicePath), m_service, QDBusConnection::ExportScriptableSlots);
        bus.registerService(m_serviceName);
    }
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, instancesKey(), KEY_READ | KEY_WRITE, true)
        || !key.mbSetString(m_serviceName,
                            hs::format(QStringLiteral("%d_%s"), int(::getpid()), m_app->moGetVaultName())))
        return false;
    m_registered = true;
    return true;
}

void CMainFrame::unregisterInstance()
{
    if (m_service) {
        QDBusConnection bus =
            m_app->busName().isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_app->busName());
        if (bus.isConnected()) {
            bus.unregisterService(m_serviceName);
            bus.unregisterObject(QString::fromLatin1(kServicePath));
        }
    }
    if (!m_registered)
        return;
    Registry key;
    if (key.mbOpen(HKEY_CURRENT_USER, instancesKey(), KEY_READ | KEY_WRITE, false))
        key.mbDeleteValue(m_serviceName);
    m_registered = false;
}

int CMainFrame::miOnNewCardRequest(int cardType, int n)
{
    QString name;
    if (m_registered) {
        Registry key;
        if (key.mbOpen(HKEY_CURRENT_USER, instancesKey(), KEY_READ, false))
            key.mbGetString(hs::format(QStringLiteral("_%s_%d"), m_serviceName, n), name);
    }
    m_app->mvNewCard(name, cardType);
    return kNewCardAnswer;
}

int CMainFrame::miOnOpenCardRequest(long cardId)
{
    m_app->mvOpenCards({cardId});
    return kOpenCardAnswer;
}

bool CMainFrame::mbOnDrop(const QStringList &formats, const QByteArray &block)
{
    const QString vault = m_app->moGetVaultName();
    if (!gbCardDropAcceptable(formats, vault))
        return false;
    Guid dropped;
    QList<long> ids;
    if (!gbDecodeCardDrop(block, dropped, ids))
        return false;
    // Only cards of this vault: its local view names the vault's id.
    SettingsLight settings;
    const QString folder = settings.moGetShellRoot(vault);
    Guid own;
    if (folder.isEmpty() || !gbGetDesktopIniGuid(folder, hs::shell::diVaultId, own) || !(own == dropped))
        return false;
    m_app->mvOpenCards(ids);
    return true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    m_dropAccepted = (event->possibleActions() & Qt::CopyAction)
        && gbCardDropAcceptable(event->mimeData()->formats(), m_app->moGetVaultName());
    if (m_dropAccepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainFrame::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_dropAccepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (mbOnDrop(data->formats(), data->data(QString::fromLatin1(kCardDropFormat))))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (!(windowState() & Qt::WindowMinimized)) {
        const QRect g = geometry();
        QByteArray rect;
        appendInt32(rect, g.left());
        appendInt32(rect, g.top());
        appendInt32(rect, g.left() + g.width());
        appendInt32(rect, g.top() + g.height());
        Registry key;
        if (key.mbOpen(HKEY_CURRENT_USER, placementKey(), KEY_READ | KEY_WRITE, true))
            key.mbSetBinary(QStringLiteral("MainFrameWnd"), rect, REG_BINARY);
    }
    event->accept();
}

// --- commands of the active card ---

CFormwrightView *CMainFrame::mpoActiveView() const
{
    auto *card = m_mdi ? dynamic_cast<CChildFrame *>(m_mdi->activeSubWindow()) : nullptr;
    return card ? static_cast<CFormwrightView *>(card->mpoGetSurface()) : nullptr;
}

void CMainFrame::mvOnCommand(int id)
{
    if (id == 57600) {
        m_app->mvNewCard(QString(), 0);
        mvUpdateCommandUI();
        return;
    }
    CFormwrightView *view = mpoActiveView();
    if (!view)
        return;
    switch (id) {
    case 57603:
        if (CFormwrightDoc *doc = view->mpoGetDocument())
            doc->mbOnFileSave();
        break;
    case 57634:
        view->mbCopySelection();
        break;
    case 57635:
        view->mbOnEditCut();
        break;
    case 57637:
        view->mbOnEditPaste();
        break;
    case 57643:
        view->mbOnEditUndo();
        break;
    default:
        if (isToolCommand(id))
            view->mbOnInsertMode(id);
        break;
    }
    mvUpdateCommandUI();
}

void CMainFrame::mvUpdateCommandUI()
{
    CFormwrightView *view = mpoActiveView();
    CFormwrightDoc *doc = view ? view->mpoGetDocument() : nullptr;
    const std::size_t selected = view ? view->moSelectedCtrls().size() : 0;
    const bool searchForm = doc && doc->moCard().meGetType() == CardType_Search;
    for (QToolBar *bar : std::as_const(m_toolBars)) {
        for (QAction *action : bar->actions()) {
            const int id = action->data().toInt();
            if (id == 0)
                continue;
            bool enabled = false;
            switch (id) {
            case 57600:
                enabled = true;
                break;
            case 57603:
                enabled = doc != nullptr;
                break;
            case 57634:
            case 57635:
                enabled = selected > 0;
                break;
            case 57637:
                enabled = view && view->mbCanPaste();
                break;
            case 57643:
                enabled = view && view->moUndo().mbCanUndo();
                break;
            case 161:
            case 32817:
                enabled = searchForm;
                break;
            default:
                // Commands whose dialogs and handlers are not part of the
                // editor yet stay disabled.
                enabled = view && isToolCommand(id);
                break;
            }
            action->setEnabled(enabled);
            if (action->isCheckable())
                action->setChecked(view && view->miCurrentTool() == id);
        }
    }
}

void CMainFrame::mvScheduleCommandUI() { m_commandUI.request(); }

bool CMainFrame::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
        // The filter sees the event before its widget does: the update
        // waits until the widget has acted on it (a click that inserts a
        // control, a key that deletes one).
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this)
            mvScheduleCommandUI();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
