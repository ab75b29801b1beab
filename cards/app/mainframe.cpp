/*
 * Builds the editor's main window and routes its commands to the application object or to the
 * active card's view. Menus, toolbars and shortcuts carry a command id in their action data;
 * mvOnCommand runs it, and mvUpdateCommandUI asks mbIsEnabled and mbIsChecked how the same action
 * should look. Each card sits in a child window that holds the document and its design view, and
 * the properties bar follows the active one. Cards also arrive by D-Bus request or as a dropped
 * block of ids, and both end in the application object's open and new calls. mbCreate has to run
 * before cards are added, since the MDI area and the bars are made there.
 */
#include "cards/app/mainframe.h"
#include "cards/app/webcardhook.h"

#include "cards/app/formwrightapp.h"
#include "cards/app/formwrightservice.h"
#include "cards/app/toolicons.h"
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
#include <QTimer>
#include <QToolBar>

#include <unistd.h>

namespace {

// Holds the values of the running instances: one named after each service, and the
// "_<service>_<n>" values that carry names for new cards.
QString instancesKey() { return formwrightKey() + QStringLiteral("\\RunningInstances"); }
QString placementKey() { return formwrightKey() + QStringLiteral("\\MainFrame"); }

// Menu titles and commands share the "Menus" group: 0 is File and 2 is Edit, while 57600 is New. A
// new id must not collide with either kind.
QString menuText(int id, const char *english)
{
    return TSS_internal(std::uint32_t(id), QStringLiteral("Menus"), QStringLiteral("Formwright"),
                        QString::fromUtf8(english));
}

// Command names for the commands of the toolbars and menus.
const char *commandName(int id)
{
    // The ampersand marks the menu's access key, and the tooltip functions take it out again. An
    // id that is not listed gives an empty string and not null, so the result can always go to
    // QString::fromUtf8. The toggles of the View menu are not here; mbCreate passes their names to
    // addToggle.
    switch (id) {
    case 57600:
        return "&New";
    case 57601:
        return "&Open...";
    case 57602:
        return "&Close";
    case 57603:
        return "&Save";
    case 57604:
        return "Save &As...";
    case 32788:
        return "&Import...";
    case 32809:
        return "&History...";
    case 32801:
        return "&Variables...";
    case 32828:
        return "Use Tarnwick &Web Help";
    case 32836:
        return "Control Logic";
    case 32837:
        return "Show or Hide Control Logic Indicators";
    case 57650:
        return "&Cascade";
    case 57651:
        return "&Tile";
    case 32789:
        return "&Export...";
    case 32794:
        return "&Delete";
    case 32800:
        return "&Select All";
    case 32819:
        return "&File Card";
    case 32820:
        return "&Folder Card";
    case 32821:
        return "&Template Form";
    case 32822:
        return "&Search Form";
    case 32826:
        return "&Item Card";
    case 32824:
        return "&Default values...";
    case 32825:
        return "Control &Logic...";
    case 32802:
        return "&Grid Settings...";
    case 32829:
        return "Configure for &web...";
    case 57664:
        return "&About Formwright...";
    case 57665:
        return "E&xit";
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
        return "&Move and Resize";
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

// The status-bar prompt of a command: its "StatusBarMsg" text, in English
// when no language file holds one.
const char *statusPromptEnglish(int id)
{
    // This list also covers the View menu's toggles, such as 59392 and 32790, which commandName
    // does not know. The menu's 32825 and the toolbar's 32836 run the same command and share one
    // prompt.
    switch (id) {
    case 57600:
        return "Create a new card";
    case 57601:
        return "Open a card of the vault";
    case 57602:
        return "Close the active card";
    case 57603:
        return "Save the active card";
    case 57604:
        return "Save the active card under a new name";
    case 32788:
        return "Open card files, or export files in the administration program";
    case 32789:
        return "Save the active card to a card file";
    case 32809:
        return "Show the history of the vault's cards";
    case 57665:
        return "Quit the card editor";
    case 57643:
        return "Undo the last change";
    case 57635:
        return "Cut the selected controls to the clipboard";
    case 57634:
        return "Copy the selected controls to the clipboard";
    case 57637:
        return "Paste the controls of the clipboard";
    case 32794:
        return "Delete the selected controls";
    case 32800:
        return "Select every control of the card";
    case 32805:
        return "Choose the font and colour of the selected controls";
    case 32819:
        return "Make the card a file card";
    case 32820:
        return "Make the card a folder card";
    case 32821:
        return "Make the card a template form";
    case 32822:
        return "Make the card a search form";
    case 32826:
        return "Make the card an item card";
    case 32824:
        return "Edit the default values of the search form";
    case 32825:
    case 32836:
        return "Edit the control logic of the selected control";
    case 32837:
        return "Show or hide the marks of controls that have control logic";
    case 32829:
        return "Arrange the card for the web client";
    case 32801:
        return "Edit the vault's variables";
    case 32802:
        return "Set the spacing of the snap grid";
    case 32782:
        return "Select, move and size controls";
    case 32777:
        return "Insert an image";
    case 32781:
        return "Insert a static text";
    case 32774:
        return "Insert a frame";
    case 32778:
        return "Insert an edit box";
    case 32772:
        return "Insert a button";
    case 32779:
        return "Insert radio buttons";
    case 32775:
        return "Insert a drop-down combo box";
    case 32784:
        return "Insert a drop-down list";
    case 32783:
        return "Insert a simple combo box";
    case 32776:
        return "Insert a list";
    case 32780:
        return "Insert a tab control";
    case 32773:
        return "Insert a check box";
    case 32808:
        return "Insert a date field";
    case 161:
        return "Insert a card search control";
    case 32817:
        return "Insert a variable search control";
    case 32793:
        return "Align the left edges of the selected controls";
    case 32795:
        return "Align the right edges of the selected controls";
    case 32797:
        return "Align the top edges of the selected controls";
    case 32796:
        return "Align the bottom edges of the selected controls";
    case 32798:
        return "Line the selected controls up on a horizontal centre line";
    case 32799:
        return "Line the selected controls up on a vertical centre line";
    case 32785:
        return "Give the selected controls the same width";
    case 32786:
        return "Give the selected controls the same height";
    case 32787:
        return "Give the selected controls the same size";
    case 32812:
        return "Glue the selected controls to the left edge of the card";
    case 32813:
        return "Glue the selected controls to the top edge of the card";
    case 32814:
        return "Glue the selected controls to the right edge of the card";
    case 32815:
        return "Glue the selected controls to the bottom edge of the card";
    case 59392:
        return "Show or hide the main toolbar";
    case 32790:
        return "Show or hide the Align toolbar";
    case 32791:
        return "Show or hide the Controls toolbar";
    case 32792:
        return "Show or hide the properties bar";
    case 59393:
        return "Show or hide the status bar";
    case 57650:
        return "Arrange the card windows so that they overlap";
    case 57651:
        return "Arrange the card windows side by side";
    case 32803:
        return "Show the help for the selected control";
    case 32828:
        return "Open the help on the web instead of on this computer";
    case 57664:
        return "Show the program's version";
    default:
        return "";
    }
}

} // namespace

QString goGetStatusPrompt(int commandId)
{
    // The id serves both as the key of the translated text and as the key of the English fallback,
    // so a command needs no further table.
    return TSS_internal(std::uint32_t(commandId), QStringLiteral("StatusBarMsg"), QStringLiteral("Formwright"),
                        QString::fromUtf8(statusPromptEnglish(commandId)));
}

namespace {

// The Controls toolbar's tools: Move and Resize and the control tools.
bool isToolCommand(int id) { return id == CFormwrightView::kMoveResizeTool || CFormwrightView::slToolType(id) != 0; }

// Reads four bytes, lowest first: 2C 01 00 00 gives 300. The caller must have checked that `at +
// 3` lies inside the array.
std::int32_t readInt32(const QByteArray &b, int at)
{
    // Each byte passes through an unsigned type, because a plain char of 0x80 or more could be
    // negative and would spread its sign over the higher bytes. The top byte is shifted as a
    // 32-bit unsigned value so that it may reach the sign bit.
    return std::int32_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16
                        | std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

// Writes the form readInt32 reads, lowest byte first: 900 is 0x384 and becomes 84 03 00 00.
// Negative values survive too: -8 becomes F8 FF FF FF.
void appendInt32(QByteArray &b, std::int32_t v)
{
    // The shift works on the unsigned value, so a window position left of or above the origin is
    // cut into bytes in the same way as a positive one.
    for (int i = 0; i < 4; ++i)
        b.append(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
}

} // namespace

// A text that starts with the sign U+00A4 and has a line feed is a title and a body, and becomes a
// small table. Other text comes back plain, without its ampersands.
QString gsToolTipHtml(const QString &raw)
{
    QString text = raw;
    // The ampersands go before the escaping below; afterwards this would break the entities that
    // toHtmlEscaped writes.
    text.remove(QLatin1Char('&'));
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    if (!text.startsWith(QChar(0x00A4)) || feed < 0)
        return text;
    // The title lies between the sign and the line feed. With "Save" as the title the feed is at
    // 5, so mid(1, 4) takes the four letters and the body starts at 6.
    const QString title = text.mid(1, feed - 1);
    const QString body = text.mid(feed + 1);
    // Both parts are escaped because the result is rich text: a "<" in a translated text must show
    // as itself and not start a tag.
    return QStringLiteral("<table width=\"220\"><tr><td><b>") + title.toHtmlEscaped()
        + QStringLiteral("</b></td></tr><tr><td>") + body.toHtmlEscaped() + QStringLiteral("</td></tr></table>");
}

QString goGetTooltipText(int commandId)
{
    // The fallback passed here is empty on purpose: an empty result then shows that there is no
    // tooltip text, and the menu text takes its place.
    QString text =
        TSS_internal(std::uint32_t(commandId), QStringLiteral("Tooltips"), QStringLiteral("Formwright"), QString());
    if (text.isEmpty())
        text = menuText(commandId, commandName(commandId));
    // The menu text used as a fallback brings its access-key mark along, for instance "&Open...",
    // which must not show in a plain text.
    text.remove(QLatin1Char('&'));
    return text;
}

// Judges by the format names alone, so it is cheap enough for a drag that has just entered the
// window. mbOnDrop later compares the vault's id as well.
bool gbCardDropAcceptable(const QStringList &formats, const QString &vault)
{
    if (!formats.contains(QString::fromLatin1(kCardDropFormat)))
        return false;
    // While no vault name is known, the card format is enough. Otherwise the source must also
    // offer a format whose name ends in this vault's name.
    return vault.isEmpty() || formats.contains(QString::fromLatin1(kVaultDropFormatPrefix) + vault);
}

// The block holds a 16-byte vault id, a 32-bit count and then that many 32-bit card ids. Two cards
// need 20 + 2 * 4 = 28 bytes, with the ids at 20 and 24; further bytes are ignored. On failure the
// list is empty and `vault` keeps its old value.
bool gbDecodeCardDrop(const QByteArray &block, Guid &vault, QList<long> &cardIds)
{
    // Cleared before the first check, so a caller that reuses its list does not find old ids after
    // a failed call.
    cardIds.clear();
    if (block.size() < 20)
        return false;
    // The count comes from the dragged data and is read as unsigned, so FF FF FF FF is a huge
    // count that the size check refuses, not -1.
    const std::uint32_t count = std::uint32_t(readInt32(block, 16));
    // Computed in 64 bits: a count near 2^32 must not wrap.
    if (std::uint64_t(block.size()) < 20 + 4 * std::uint64_t(count))
        return false;
    // Guid::fromBytes gets a bare pointer without a length, so this must stay below the size
    // checks.
    vault = Guid::fromBytes(reinterpret_cast<const std::uint8_t *>(block.constData()));
    // Ids are widened without a sign: where long has 64 bits, FF FF FF FF becomes 4294967295 and
    // not -1. A count of zero is valid and gives an empty list.
    for (std::uint32_t i = 0; i < count; ++i)
        cardIds.append(long(std::uint32_t(readInt32(block, int(20 + 4 * i)))));
    return true;
}

// --- the D-Bus object ---

FormwrightService::FormwrightService(CMainFrame *frame) : QObject(frame), m_frame(frame) {}

// The frame is this object's parent and deletes it, so the pointer is used without a check. The
// call returns when the frame has dealt with the request.
int FormwrightService::NewCard(int cardType, int n) { return m_frame->miOnNewCardRequest(cardType, n); }

int FormwrightService::OpenCard(int cardId) { return m_frame->miOnOpenCardRequest(cardId); }

// --- child frame ---

CChildFrame::CChildFrame(CFormwrightDoc *doc, QWidget *parent) : QMdiSubWindow(parent), m_doc(doc)
{
    // A close that is accepted also deletes the window, so a pointer to a card window must not be
    // kept across a return to the event loop after close().
    setAttribute(Qt::WA_DeleteOnClose);
    // The design view: cards that keep their own undo stack get it. The card
    // is as large as the window shows it.
    auto *design = dynamic_cast<CardDesignDoc *>(doc);
    // The view gets a pointer to the undo stack inside the document, or null for a document that
    // is no CardDesignDoc. The document therefore has to exist as long as the view does.
    m_surface = new CFormwrightView(doc, design ? &design->moUndo : nullptr, this);
    setWidget(m_surface);
    // A document without a title of its own, such as a card not yet saved, shows the card's name
    // instead.
    const QString title = doc->moGetTitle().isEmpty() ? doc->moCard().moGetName() : doc->moGetTitle();
    setWindowTitle(title);
    if (IconsManager *icons = IconsManager::spoGetInstance()) {
        const hs::IconHandle icon = icons->mhGetWfIcon(WfIconID(499), 0x8000, 16, 16);
        if (!icon.isNull())
            setWindowIcon(icon.icon());
    }
}

// The body of a destructor runs before the members go, while the base class deletes its child
// widgets only after them. Without the explicit delete the view would still be there when m_doc
// lets go of the document.
CChildFrame::~CChildFrame()
{
    // The surface's control windows go before the document's controls.
    delete widget();
}

// To be called once after the window was added to the MDI area: mpoAddCardFrame neither sizes nor
// shows it.
void CChildFrame::mvInitialUpdate()
{
    auto *view = static_cast<CFormwrightView *>(m_surface);
    view->mvInitialUpdate();
    // The window's client area is the card's stored size.
    const CFormwrightDoc *doc = m_doc.get();
    // A stored size below the view's minimum is raised to it, in each direction on its own.
    m_surface->resize(QSize(doc->mlWidth, doc->mlHeight).expandedTo(m_surface->minimumSize()));
    // The difference of the two size hints is the room taken by title bar and borders. With a
    // frame hint of 408 x 330, a view hint of 400 x 300 and a card of 500 x 350, the window
    // becomes 508 x 380.
    resize(sizeHint() - m_surface->sizeHint() + m_surface->size());
    show();
    view->mvUpdateMinimumSize();
}

void CMainFrame::mvShowSavedProperties()
{
    // A save can give the card its name, extensions and type (the card
    // dialog of a first save or Save As): the properties bar shows them.
    if (m_properties)
        m_properties->mvRefresh(false);
}

// Called after commands that can rename the card. An empty title leaves the caption as it is, so
// the card's name set by the constructor stays.
void CChildFrame::mvSyncTitle()
{
    const QString title = m_doc->moGetTitle();
    if (!title.isEmpty())
        setWindowTitle(title);
}

void CChildFrame::changeEvent(QEvent *event)
{
    // The pointer stays null for other kinds of change, which then go straight to the base class.
    auto *view = event->type() == QEvent::WindowStateChange ? static_cast<CFormwrightView *>(m_surface) : nullptr;
    // Set before the base class handles the change, since that handling can resize the view; the
    // view can then tell this from a resize by the user. The mark is taken back once the new state
    // is recorded.
    if (view)
        view->mvSetFrameStateChanging(true);
    QMdiSubWindow::changeEvent(event);
    if (view) {
        // The frame's own record of its state: the window state alone can
        // read normal while the area still gives the view the maximised
        // size.
        view->mvSetFrameSizedByState(
            windowState().testAnyFlags(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
        view->mvSetFrameStateChanging(false);
    }
}

void CChildFrame::closeEvent(QCloseEvent *event)
{
    // SaveModified returns false when the card is to stay open. The program's end sets
    // m_noQuestion through mvSetClosingWithoutQuestion, and the question is then left out.
    if (!m_noQuestion && !m_doc->SaveModified()) {
        event->ignore();
        return;
    }
    // Called only once the close is certain, so a cancelled question leaves the card's page in the
    // properties bar. The view still exists here. A window not made by mpoAddCardFrame may have no
    // callback.
    if (closing)
        closing();
    // The base class may accept the event and with it start the deletion, so nothing that needs
    // the window's parts should be moved far behind this call.
    QMdiSubWindow::closeEvent(event);
}

// --- main frame ---

CMainFrame::CMainFrame(CFormwrightApp *app) : m_app(app) { setObjectName(QStringLiteral("CMainFrame")); }

CMainFrame::~CMainFrame()
{
    // The filter is set on the whole application. It goes first, so that events sent while the
    // card windows are torn down no longer run eventFilter.
    qApp->removeEventFilter(this);
    // Off the bus before the cards go, so that no further request is directed at a frame that is
    // ending.
    unregisterInstance();
    // The program ends: what was to be asked was asked when it closed.
    for (CChildFrame *frame : m_mdi ? moCardFrames() : QList<CChildFrame *>())
        frame->mvSetClosingWithoutQuestion();
    // The painter holds the MDI area's viewport; it goes first. The card
    // windows go before the frame's bars.
    delete m_startPage;
    m_startPage = nullptr;
    // m_mdi is null when mbCreate was never run, and moCardFrames does not check it; hence the
    // tests in this destructor.
    if (m_mdi)
        m_mdi->closeAllSubWindows();
    // Closing only marks the windows for deletion by the event loop, which may not run again. They
    // are deleted here instead, from a copy of the list, so removing them does not disturb the
    // loop.
    for (QMdiSubWindow *w : m_mdi ? m_mdi->subWindowList() : QList<QMdiSubWindow *>())
        delete w;
}

// `resourceId` becomes the bar's control id, by which toolBar() finds it; `titleId` is the number
// of its translated title. A 0 in `commands` makes a separator.
QToolBar *CMainFrame::makeToolBar(int resourceId, int titleId, const char *title, const QList<int> &commands)
{
    auto *bar = new QToolBar(
        TSS_internal(std::uint32_t(titleId), QStringLiteral("TS"), QString(), QString::fromUtf8(title)), this);
    // The object name is taken from the untranslated title, so it is the same in every language.
    bar->setObjectName(QString::fromUtf8(title));
    setControlId(bar, resourceId);
    // Pictures only: a row of text labels does not fit the window.
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setIconSize(QSize(16, 16));
    for (int id : commands) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction *action = bar->addAction(goGetTooltipText(id));
        // The id in the action's data is the link to everything else: the trigger handler passes
        // it to mvOnCommand, and mvUpdateCommandUI reads it to set the button's state.
        action->setData(id);
        // The text set above is the plain form. This one may be a title with a body, so it goes
        // through gsToolTipHtml, which also removes the access-key mark of the fallback.
        action->setToolTip(gsToolTipHtml(TSS_internal(std::uint32_t(id), QStringLiteral("Tooltips"),
                                                      QStringLiteral("Formwright"), menuText(id, commandName(id)))));
        action->setStatusTip(goGetStatusPrompt(id));
        action->setIcon(goCommandIcon(id));
        if (QWidget *button = bar->widgetForAction(action))
            setControlId(button, id);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    m_toolBars.append(bar);
    return bar;
}

namespace {

// The keys of the Edit menu's commands, as the design view handles them.
QKeySequence editKey(int id)
{
    // An empty sequence means that the command has no key here, and makeMenus tests for that. A
    // key added to this list is only shown in the menu; the design view must handle it.
    switch (id) {
    case 57643:
        return QKeySequence(Qt::CTRL | Qt::Key_Z);
    case 57635:
        return QKeySequence(Qt::CTRL | Qt::Key_X);
    case 57634:
        return QKeySequence(Qt::CTRL | Qt::Key_C);
    case 57637:
        return QKeySequence(Qt::CTRL | Qt::Key_V);
    case 32794:
        return QKeySequence(Qt::Key_Delete);
    case 32800:
        return QKeySequence(Qt::CTRL | Qt::Key_A);
    default:
        return {};
    }
}

} // namespace

QAction *CMainFrame::addMenuCommand(QMenu *menu, int id)
{
    QAction *a = menu->addAction(menuText(id, commandName(id)));
    a->setData(id);
    a->setStatusTip(goGetStatusPrompt(id));
    a->setIcon(goCommandIcon(id));
    // Being in this list is what makes mvUpdateCommandUI enable and check the action and lets
    // mpoMenuAction find it.
    m_menuActions.append(a);
    return a;
}

// Fills File, Edit, Mode and Align. View, Window and Help follow in mbCreate, because the View
// menu needs the toolbars, which are made later.
void CMainFrame::makeMenus()
{
    QMenu *file = menuBar()->addMenu(menuText(0, "&File"));
    addMenuCommand(file, 57600)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    addMenuCommand(file, 57601)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addMenuCommand(file, 57602);
    file->addSeparator();
    addMenuCommand(file, 57603)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    addMenuCommand(file, 57604);
    file->addSeparator();
    addMenuCommand(file, 32788);
    addMenuCommand(file, 32789);
    addMenuCommand(file, 32809);
    file->addSeparator();
    QAction *exit = addMenuCommand(file, 57665);
    // Exit closes the window directly, and closeEvent then asks about modified cards. The menu's
    // handler below leaves 57665 out so that it is not handled twice.
    QObject::connect(exit, &QAction::triggered, this, &QWidget::close);
    // The states are refreshed each time the menu opens, and after that the application gets the
    // menu for its recent cards.
    QObject::connect(file, &QMenu::aboutToShow, this, [this, file] {
        mvUpdateCommandUI();
        m_app->mvOnFileMenuPopup(file);
    });
    QObject::connect(file, &QMenu::triggered, this, [this](QAction *a) {
        const int id = a->data().toInt();
        // Recent cards have their own range of ids and go to the application. An id of 0 belongs
        // to an entry without a command, as toInt() gives 0 when no data was set.
        if (id >= MruRowList::kFirstCommand && id <= MruRowList::kLastCommand)
            m_app->mvOnOpenRecentCard(id);
        else if (id != 57665 && id != 0)
            mvOnCommand(id);
    });

    QMenu *edit = menuBar()->addMenu(menuText(2, "&Edit"));
    // A 0 stands for a separator. The last five ids choose the card's type.
    for (int id : {57643, 0, 57635, 57634, 57637, 32794, 0, 32800, 0, 32805, 0, 32819, 32820, 32821, 32822, 32826}) {
        if (id == 0) {
            edit->addSeparator();
            continue;
        }
        QAction *a = addMenuCommand(edit, id);
        // The range is wider than the card types: 32824 and 32825 fall in it as well, but they are
        // added after this loop and so get no check mark.
        if (id >= 32819 && id <= 32826)
            a->setCheckable(true);
        else if (id == 32805)
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
        // The design view takes these keys itself (a text box of the
        // properties bar takes them for its text): the menu shows them, and
        // they act through the menu only while it is open.
        else if (const QKeySequence key = editKey(id); !key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetShortcut);
        }
    }
    edit->addSeparator();
    addMenuCommand(edit, 32824);
    addMenuCommand(edit, 32825);
    // The web card editor, when the program has one.
    if (goGetWebCardEditor()) {
        // Decided once, while the menu is built. main() sets the web card editor before the
        // application starts, so it is known by now.
        edit->addSeparator();
        addMenuCommand(edit, 32829);
    }
    edit->addSeparator();
    addMenuCommand(edit, 32801);
    QObject::connect(edit, &QMenu::aboutToShow, this, &CMainFrame::mvUpdateCommandUI);
    QObject::connect(edit, &QMenu::triggered, this, [this](QAction *a) { mvOnCommand(a->data().toInt()); });

    // The Mode menu: every tool of the Controls toolbar, also when the
    // toolbar is too short to show them all.
    QMenu *mode = menuBar()->addMenu(menuText(6, "&Mode"));
    mode->setObjectName(QStringLiteral("ModeMenu"));
    for (int id : {32782, 0, 32777, 32781, 32774, 32778, 32772, 32779, 32775, 32784, 32783, 32776, 32780, 32773, 32808,
                   161, 32817, 0, 32837}) {
        if (id == 0) {
            mode->addSeparator();
            continue;
        }
        QAction *a = addMenuCommand(mode, id);
        // Only the tools show a check mark, for the current tool. 32837 is in this menu too but is
        // an ordinary command.
        if (isToolCommand(id))
            a->setCheckable(true);
    }
    QObject::connect(mode, &QMenu::aboutToShow, this, &CMainFrame::mvUpdateCommandUI);
    QObject::connect(mode, &QMenu::triggered, this, [this](QAction *a) { mvOnCommand(a->data().toInt()); });

    QMenu *align = menuBar()->addMenu(menuText(4, "&Align"));
    for (int id :
         {32793, 32795, 32797, 32796, 0, 32798, 32799, 0, 32785, 32786, 32787, 0, 32812, 32813, 32814, 32815}) {
        if (id == 0) {
            align->addSeparator();
            continue;
        }
        QAction *a = addMenuCommand(align, id);
        // The four glue commands show whether the selection is glued, so only they are checkable
        // in this menu.
        if (id >= 32812 && id <= 32815)
            a->setCheckable(true);
    }
    QObject::connect(align, &QMenu::aboutToShow, this, &CMainFrame::mvUpdateCommandUI);
    QObject::connect(align, &QMenu::triggered, this, [this](QAction *a) { mvOnCommand(a->data().toInt()); });
}

// Finds menu commands only: null for the View menu's toggles, which mpoViewToggle looks up, and
// for ids without a menu entry.
QAction *CMainFrame::mpoMenuAction(int id) const
{
    for (QAction *a : m_menuActions)
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

QToolBar *CMainFrame::toolBar(int resourceId) const
{
    // The number is the one given to makeToolBar: 128 finds the main bar. Null for a number no bar
    // has.
    for (QToolBar *bar : m_toolBars)
        if (controlId(bar) == resourceId)
            return bar;
    return nullptr;
}

// The order matters. The MDI area comes first because moCardFrames reads it unchecked, the
// properties bar before the handlers that use it, and the toolbars before the View menu that takes
// their toggle actions.
bool CMainFrame::mbCreate()
{
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiClient"));
    setCentralWidget(m_mdi);
    // The properties bar follows the active card window.
    m_properties = new PropertiesBar(this);
    addDockWidget(Qt::RightDockWidgetArea, m_properties);
    m_properties->hide();
    // The card page's web button runs the menu command of the same id.
    if (goGetWebCardEditor())
        m_properties->runCommand = [this](int id) { mvOnCommand(id); };
    // The window is null when no card is active any more; the bar then gets a null view and lets
    // go of the last card.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        auto *card = dynamic_cast<CChildFrame *>(window);
        m_properties->mvSetView(card ? static_cast<CFormwrightView *>(card->mpoGetSurface()) : nullptr);
    });

    makeMenus();

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // The first number is the bar's id for toolBar(), the second the number of its title text. The
    // View menu below relies on 128, 130 and 149 being there.
    makeToolBar(128, 65, "Main", {57600, 57601, 57603, 0, 57635, 57634, 57637, 57643, 0, 32803, 32805});
    makeToolBar(130, 66, "Controls",
                {32782, 32777, 32781, 32774, 32778, 32772, 32779, 32775, 32784, 32783, 32776, 32780, 32773, 32808, 161,
                 32817, 32836, 32837});
    makeToolBar(149, 67, "Align", {32793, 32795, 0, 32796, 32797, 0, 32798, 32799, 0, 32785, 32786, 32787});
    makeToolBar(150, 259, "Gluing", {32812, 32814, 32813, 32815});
    for (QToolBar *bar : std::as_const(m_toolBars)) {
        for (QAction *action : bar->actions()) {
            const int id = action->data().toInt();
            if (isToolCommand(id) || (id >= 32812 && id <= 32815))
                action->setCheckable(true);
            // The editing keys are the view's own; New, Open and Save are
            // the File menu's.
        }
        connect(bar, &QToolBar::actionTriggered, this, [this](QAction *action) {
            // An action without data gives 0 and is passed over.
            if (const int id = action->data().toInt())
                mvOnCommand(id);
        });
    }
    // Button states follow each input: selection, clipboard and undo change
    // only through it.
    qApp->installEventFilter(this);
    // Connected after the handler that sets the bar's view, and Qt calls handlers in the order of
    // connection. The states are thus computed when the properties bar already follows the new
    // card.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &CMainFrame::mvUpdateCommandUI);

    QMenu *view = menuBar()->addMenu(menuText(1, "&View"));
    QMenu *bars = view->addMenu(menuText(8, "Show &Toolbars"));
    // For the toolbars this takes Qt's own toggle action, which shows and hides the bar and keeps
    // its own check mark. mvUpdateCommandUI therefore leaves those three alone.
    const auto addToggle = [this, bars](int id, const char *english, QAction *toggle) {
        toggle->setText(menuText(id, english));
        toggle->setData(id);
        toggle->setStatusTip(goGetStatusPrompt(id));
        bars->addAction(toggle);
        // Kept apart from m_menuActions on purpose: mbIsEnabled has no case for these ids and
        // would answer false, which would disable the toggles.
        m_viewToggles.append(toggle);
    };
    addToggle(32790, "&Align", toolBar(149)->toggleViewAction());
    addToggle(32791, "&Controls", toolBar(130)->toggleViewAction());
    addToggle(59392, "&Main", toolBar(128)->toggleViewAction());
    // The properties bar: checked while it is shown; offered while it shows
    // the page of a selected control.
    auto *showProperties = new QAction(this);
    showProperties->setCheckable(true);
    // Listens to triggered, which only the user's choice sends. mvUpdateCommandUI calls setChecked
    // on this action, and with toggled that would come back here.
    connect(showProperties, &QAction::triggered, this, [this](bool on) {
        m_properties->setVisible(on);
        mvUpdateCommandUI();
    });
    addToggle(32792, "&Properties", showProperties);
    auto *showStatus = new QAction(this);
    showStatus->setCheckable(true);
    connect(showStatus, &QAction::triggered, statusBar(), &QWidget::setVisible);
    addToggle(59393, "&Status Bar", showStatus);
    view->addAction(showStatus);
    // addToggle puts each toggle into the toolbar submenu. The status bar is no toolbar, so its
    // toggle is moved to the View menu itself.
    bars->removeAction(showStatus);
    view->addSeparator();
    addMenuCommand(view, 32802);
    connect(view, &QMenu::aboutToShow, this, &CMainFrame::mvUpdateCommandUI);
    connect(bars, &QMenu::aboutToShow, this, &CMainFrame::mvUpdateCommandUI);
    connect(view, &QMenu::triggered, this, [this](QAction *a) {
        // A menu also reports the actions of its submenus. The toggles already act by themselves,
        // so only the grid command is passed on.
        if (a->data().toInt() == 32802)
            mvOnCommand(32802);
    });

    // The Window menu: the arrangement of the card windows and the list of
    // them; only while a card is open.
    m_windowMenu = menuBar()->addMenu(menuText(7, "&Window"));
    m_windowMenu->setObjectName(QStringLiteral("WindowMenu"));
    addMenuCommand(m_windowMenu, 57650);
    addMenuCommand(m_windowMenu, 57651);
    connect(m_windowMenu, &QMenu::aboutToShow, this, &CMainFrame::mvFillWindowMenu);
    connect(m_windowMenu, &QMenu::triggered, this, [this](QAction *a) {
        const int id = a->data().toInt();
        // Ids from kFirstCardWindowCommand up stand for card windows: the first one plus 2 is the
        // third window in the order of moCardFrames, the same order mvFillWindowMenu used.
        if (id >= kFirstCardWindowCommand) {
            const QList<CChildFrame *> frames = moCardFrames();
            const int index = id - kFirstCardWindowCommand;
            // Checked because the menu was filled when it opened, and the list of windows is read
            // anew here.
            if (index < frames.size())
                m_mdi->setActiveSubWindow(frames[index]);
            mvUpdateCommandUI();
        } else {
            mvOnCommand(id);
        }
    });

    QMenu *help = menuBar()->addMenu(menuText(3, "&Help"));
    addMenuCommand(help, 32803)->setShortcut(QKeySequence(Qt::Key_F1));
    addMenuCommand(help, 32828)->setCheckable(true);
    help->addSeparator();
    addMenuCommand(help, 57664);
    connect(help, &QMenu::aboutToShow, this, &CMainFrame::mvUpdateCommandUI);
    connect(help, &QMenu::triggered, this, [this](QAction *a) { mvOnCommand(a->data().toInt()); });

    const QString title = TSS_internal(75, QStringLiteral("TS"), QString(), QStringLiteral("Card Editor"));
    setWindowTitle(title);
    VonkRes res;
    QIcon icon;
    for (int size : {32, 16}) {
        // A size that cannot be loaded is left out. When neither loads, the window keeps its
        // default icon.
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
    // The size when no usable rectangle is stored. It is set first, and a good stored rectangle
    // replaces it.
    resize(900, 650);
    if (key.mbOpen(HKEY_CURRENT_USER, placementKey(), KEY_READ, false)
        && key.mbGetBinary(QStringLiteral("MainFrameWnd"), rect, &type) && type == REG_BINARY && rect.size() == 16) {
        // The four numbers are left, top, right and bottom, with right and bottom just outside the
        // window. 100, 80, 1000, 730 gives a window at (100, 80) of 900 x 650.
        const int l = readInt32(rect, 0), t = readInt32(rect, 4), r = readInt32(rect, 8), b = readInt32(rect, 12);
        // An empty or reversed rectangle is ignored. Whether it lies on a screen is not tested
        // here; mvFitToScreen moves the window for that.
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
    // Every command shows its state from the start, card or no card.
    mvUpdateCommandUI();
    // Shown a little later from the event loop, when the window has its real size for the dock to
    // be fitted into. With `this` as the context the call is dropped if the frame goes first.
    QTimer::singleShot(100, this, [this] { mvShowPropertiesBar(); });
    return true;
}

namespace {
const QString kPropertiesWidthValue = QStringLiteral("PropertiesBarWidth");
}

void CMainFrame::mvShowPropertiesBar()
{
    if (!m_properties)
        return;
    m_properties->show();
    // The width is set only once, so that a later call keeps what the user has dragged. A floating
    // bar returns before the mark is set, and its width is still set at the first call that finds
    // it docked.
    if (m_propertiesWidthSet || m_properties->isFloating())
        return;
    m_propertiesWidthSet = true;
    int width = m_properties->miDefaultWidth();
    Registry key;
    DWORD stored = 0;
    // Widths from 100 to 4000 are taken. A stored 40 or 5000 is passed over and the bar's own
    // default width stays.
    if (key.mbOpen(HKEY_CURRENT_USER, placementKey(), KEY_READ, false) && key.mbGetDword(kPropertiesWidthValue, stored)
        && stored >= 100 && stored <= 4000)
        width = int(stored);
    resizeDocks({m_properties}, {width}, Qt::Horizontal);
}

// The counterpart of mpoMenuAction for the toggles of bars, which are not in its list. Null when
// the id is not found.
QAction *CMainFrame::mpoViewToggle(int id) const
{
    for (QAction *a : m_viewToggles)
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

void CMainFrame::mvFillWindowMenu()
{
    // Takes out what the last opening added: the separator and the card entries. Cascade and Tile
    // have lower ids and stay. The loop runs over a copy of the list, so entries can be deleted on
    // the way.
    for (QAction *a : m_windowMenu->actions()) {
        if (a->isSeparator() || a->data().toInt() >= kFirstCardWindowCommand) {
            m_windowMenu->removeAction(a);
            delete a;
        }
    }
    mvUpdateCommandUI();
    const QList<CChildFrame *> frames = moCardFrames();
    if (frames.isEmpty())
        return;
    m_windowMenu->addSeparator();
    CChildFrame *active = mpoActiveFrame();
    for (int i = 0; i < frames.size(); ++i) {
        QString title = frames[i]->windowTitle();
        // A single ampersand would be taken for an access key: a card named R&D is written R&&D
        // and shows as R&D.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Only the first nine windows get their digit as access key, "&1" to "&9"; the tenth is
        // plain "10". The title is put in last, so a "%1" inside it is not replaced.
        QAction *a = m_windowMenu->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title)
                                                   : QStringLiteral("%1 %2").arg(i + 1).arg(title));
        a->setData(kFirstCardWindowCommand + i);
        a->setCheckable(true);
        a->setChecked(frames[i] == active);
    }
}

// Windows of other kinds are left out. The order is that of creation, which the numbers in the
// Window menu count on. Needs the MDI area that mbCreate makes.
QList<CChildFrame *> CMainFrame::moCardFrames() const
{
    QList<CChildFrame *> frames;
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        if (auto *frame = dynamic_cast<CChildFrame *>(w))
            frames.append(frame);
    return frames;
}

// The MDI area takes over the new window. It is returned hidden and without its size, so the
// caller still has to run mvInitialUpdate.
CChildFrame *CMainFrame::mpoAddCardFrame(CFormwrightDoc *doc)
{
    auto *frame = new CChildFrame(doc);
    m_mdi->addSubWindow(frame);
    if (m_properties) {
        auto *view = static_cast<CFormwrightView *>(frame->mpoGetSurface());
        m_properties->mvAttach(view);
        // A card that closes (saved, or not saved at the user's word) takes
        // its page out of the bar unchecked: the next window's activation
        // must not ask the closing card's control for a variable.
        frame->closing = [this, view] { m_properties->mvRemoveView(view); };
    }
    return frame;
}

// Call it again after the recent cards change: the page is built from a copy of their names, at
// most kMaxStartPage of them.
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
    // The screen under the window's centre is meant. A centre outside all screens, as after a
    // monitor was removed, falls back to the primary one.
    QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    QRect r = frameGeometry();
    // Right and bottom are corrected first, left and top last, so a window larger than the screen
    // keeps its title bar in reach. On a screen 1920 wide, a frame 2000 wide at -50 is first moved
    // to -80 and then to 0.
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
    // Further calls change nothing and report success.
    if (m_registered)
        return true;
    // The process id keeps the names of several running editors apart.
    m_serviceName = QString::fromLatin1(kServicePrefix) + QString::number(::getpid());
    QDBusConnection bus =
        m_app->busName().isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_app->busName());
    // Without a bus the instance is still entered in the registry, and the result depends on that
    // entry alone.
    if (bus.isConnected()) {
        m_service = new FormwrightService(this);
        // The object goes on the bus before the name does, so a program that sees the name can
        // already call it.
        bus.registerObject(QString::fromLatin1(kServicePath), m_service, QDBusConnection::ExportScriptableSlots);
        bus.registerService(m_serviceName);
    }
    Registry key;
    // The value is named after the service and holds process id and vault: "4711_Parts" for
    // process 4711 in the vault Parts. Other programs can thus find the instance of a vault.
    if (!key.mbOpen(HKEY_CURRENT_USER, instancesKey(), KEY_READ | KEY_WRITE, true)
        || !key.mbSetString(m_serviceName,
                            hs::format(QStringLiteral("%d_%s"), int(::getpid()), m_app->moGetVaultName())))
        return false;
    m_registered = true;
    return true;
}

void CMainFrame::unregisterInstance()
{
    // The bus and the registry entry are undone separately, because registering can have reached
    // the bus and then failed at the registry. The service object itself is deleted with the
    // frame, its parent.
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
    // The D-Bus call carries only a number; the name waits in the registry. For n = 2 the value is
    // "_<service name>_2". An instance that is not registered passes an empty name, as File > New
    // does.
    if (m_registered) {
        Registry key;
        if (key.mbOpen(HKEY_CURRENT_USER, instancesKey(), KEY_READ, false))
            key.mbGetString(hs::format(QStringLiteral("_%s_%d"), m_serviceName, n), name);
    }
    m_app->mvNewCard(name, cardType);
    // The answer is fixed: it tells the caller that the request arrived, not that a card was made.
    return kNewCardAnswer;
}

// Uses the same path as a drop of cards, with a list of one. The fixed answer says nothing about
// whether the card could be opened.
int CMainFrame::miOnOpenCardRequest(long cardId)
{
    m_app->mvOpenCards({cardId});
    return kOpenCardAnswer;
}

// Returns true once the ids were handed to the application. Each check before that refuses the
// whole drop, so no card of a mixed or damaged block is opened.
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
    // The drop names its vault by id, and the id of the own vault is read from the desktop.ini of
    // its local folder. Without that folder the two cannot be compared and the drop is refused.
    const QString folder = settings.moGetShellRoot(vault);
    Guid own;
    if (folder.isEmpty() || !gbGetDesktopIniGuid(folder, hs::shell::diVaultId, own) || !(own == dropped))
        return false;
    m_app->mvOpenCards(ids);
    return true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    // The answer is kept for the whole drag, so dragMoveEvent need not look at the formats again
    // on each move of the mouse.
    m_dropAccepted = (event->possibleActions() & Qt::CopyAction)
        && gbCardDropAcceptable(event->mimeData()->formats(), m_app->moGetVaultName());
    if (m_dropAccepted) {
        // Fixes the action to copy, whatever the source proposed: the cards are opened here and
        // must not be removed there, as a move would suggest.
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
    // The placement of a minimised window is not stored, and the last good one remains. It is
    // written before the cards are asked about, so also when the user then cancels.
    if (!(windowState() & Qt::WindowMinimized)) {
        const QRect g = geometry();
        QByteArray rect;
        appendInt32(rect, g.left());
        appendInt32(rect, g.top());
        // Not QRect::right(), which is one less: left 100 and width 900 give 1000 here but 999
        // there, and mbCreate computes the width back as right minus left.
        appendInt32(rect, g.left() + g.width());
        appendInt32(rect, g.top() + g.height());
        Registry key;
        if (key.mbOpen(HKEY_CURRENT_USER, placementKey(), KEY_READ | KEY_WRITE, true)) {
            key.mbSetBinary(QStringLiteral("MainFrameWnd"), rect, REG_BINARY);
            // The properties bar's width as the user left it.
            if (m_properties && m_properties->isVisible() && !m_properties->isFloating())
                key.mbSetDword(kPropertiesWidthValue, DWORD(m_properties->width()));
        }
    }
    // Every modified card is asked about first; Cancel keeps the program.
    for (CChildFrame *frame : moCardFrames()) {
        // Brought to the front so that the user sees which card the question is about. Cards
        // closed before a Cancel stay closed.
        m_mdi->setActiveSubWindow(frame);
        if (!frame->close()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// --- commands of the active card ---

CChildFrame *CMainFrame::mpoActiveFrame() const
{
    // Null before mbCreate, when no card is active, and when the active window is no card window.
    return m_mdi ? dynamic_cast<CChildFrame *>(m_mdi->activeSubWindow()) : nullptr;
}

CFormwrightView *CMainFrame::mpoActiveView() const
{
    CChildFrame *card = mpoActiveFrame();
    return card ? static_cast<CFormwrightView *>(card->mpoGetSurface()) : nullptr;
}

namespace {
CardType cardTypeOf(int id)
{
    // Every other id counts as the file card, 32819 among them, so callers ask isCardTypeCommand
    // first.
    switch (id) {
    case 32820:
        return CardType_Folder;
    case 32821:
        return CardType_Template;
    case 32822:
        return CardType_Search;
    case 32826:
        return CardType_Item;
    default:
        return CardType_File;
    }
}
// The item card stands apart at 32826; 32824 and 32825 in between are other commands.
bool isCardTypeCommand(int id) { return (id >= 32819 && id <= 32822) || id == 32826; }
// Delete, 32794, lies in the middle of the align ids and must be left out, or it would be treated
// as an alignment.
bool isAlignCommand(int id) { return (id >= 32785 && id <= 32787) || (id >= 32793 && id <= 32799 && id != 32794); }
} // namespace

// The commands in the first switch work without a card and return from there, refreshing the
// states themselves where needed. All others need an active card and share the update at the end.
void CMainFrame::mvOnCommand(int id)
{
    switch (id) {
    case 57600:
        m_app->mvNewCard(QString(), 0);
        mvUpdateCommandUI();
        return;
    case 57601:
        m_app->mvOnFileOpen();
        mvUpdateCommandUI();
        return;
    case 32788:
        m_app->mvOnImport();
        mvUpdateCommandUI();
        return;
    case 32809:
        m_app->mvOnHistory();
        return;
    case 32802:
        m_app->mvOnGridSettings();
        return;
    case 32803:
        m_app->mvOnHelpContents();
        return;
    case 32801:
        m_app->mvOnVariables();
        return;
    case 32828:
        m_app->mvOnToggleWebHelp();
        mvUpdateCommandUI();
        return;
    case 57650:
        m_mdi->cascadeSubWindows();
        return;
    case 57651:
        m_mdi->tileSubWindows();
        return;
    case 57664:
        m_app->mvOnAbout();
        return;
    default:
        break;
    }
    CChildFrame *frame = mpoActiveFrame();
    CFormwrightView *view = mpoActiveView();
    if (!view || !frame)
        return;
    // Null for a document that is no CardDesignDoc; Save As and Export then do nothing.
    auto *design = dynamic_cast<CardDesignDoc *>(frame->mpoGetDocument());
    switch (id) {
    case 57602:
        // The window is deleted by the event loop and not inside close(), so the view can still be
        // used after this switch.
        frame->close();
        break;
    case 57603:
        // The save shows the progress window while it writes.
        if (CFormwrightDoc *doc = view->mpoGetDocument())
            doc->DoFileSave();
        frame->mvSyncTitle();
        mvShowSavedProperties();
        break;
    case 57604:
        if (design)
            design->mbOnFileSaveAs();
        frame->mvSyncTitle();
        mvShowSavedProperties();
        break;
    case 32789:
        if (design)
            design->mbExportToFile();
        frame->mvSyncTitle();
        break;
    case 32829:
        if (CFormwrightDoc *doc = view->mpoGetDocument(); doc && goGetWebCardEditor())
            goGetWebCardEditor()(this, *doc);
        frame->mvSyncTitle();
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
    case 32794:
        view->mvOnEditDelete();
        break;
    case 32800:
        view->mvOnEditSelectAll();
        break;
    case 32805:
        view->mvOnSelectFont();
        break;
    case 32824:
        view->mvOnDefaultValues();
        break;
    case 32825:
    case 32836:
        view->mbOnControlLogic();
        break;
    case 32837:
        view->mvOnToggleLogicIndicators();
        break;
    default:
        // The rest is sorted by group. slGlueBit gives 0 for an id that is no glue command, and an
        // id of no group does nothing.
        if (isToolCommand(id))
            view->mbOnInsertMode(id);
        else if (isAlignCommand(id))
            view->mvOnAlign(id);
        else if (CFormwrightView::slGlueBit(id))
            view->mvToggleGlue(CFormwrightView::slGlueBit(id));
        else if (isCardTypeCommand(id))
            view->mbSetCardType(cardTypeOf(id));
        break;
    }
    // A command can change the controls and with them the room the card needs, as well as undo,
    // selection and type, so both updates run after each of them.
    view->mvUpdateMinimumSize();
    mvUpdateCommandUI();
}

bool CMainFrame::mbIsEnabled(int id) const
{
    CFormwrightView *view = mpoActiveView();
    CFormwrightDoc *doc = view ? view->mpoGetDocument() : nullptr;
    // Zero without a card, which makes the selection commands below come out disabled.
    const std::size_t selected = view ? view->moSelectedCtrls().size() : 0;
    const bool searchForm = doc && doc->moCard().meGetType() == CardType_Search;
    switch (id) {
    case 57600:
    case 32788:
    case 32802:
    case 32803:
    case 32809:
    case 32828:
    case 57664:
    case 57665:
        return true;
    case 57601:
    case 32801:
        return !m_app->moGetVaultName().isEmpty();
    case 57650:
    case 57651:
        return doc != nullptr;
    case 57602:
    case 57603:
    case 32789:
    case 32800:
    case 32805:
        return doc != nullptr;
    case 57604:
        return doc != nullptr && !m_app->moGetVaultName().isEmpty();
    case 32829:
        return doc != nullptr && doc->moCard().meGetType() == CardType_File;
    case 57634:
    case 57635:
    case 32794:
        return selected > 0;
    case 57637:
        return view && view->mbCanPaste();
    case 57643:
        return view && view->moUndo().mbCanUndo();
    // These must stay ahead of the general rule for tools at the end, which would allow the two
    // search controls on every kind of card.
    case 161:
    case 32817:
    case 32824:
        return searchForm;
    case 32825:
    case 32836:
        // Control logic is edited for a single control: with none or several selected the command
        // is off.
        return selected == 1;
    case 32837:
        return view != nullptr;
    default:
        if (isAlignCommand(id))
            return selected >= 2;
        if (CFormwrightView::slGlueBit(id))
            return selected > 0;
        if (isCardTypeCommand(id))
            return doc != nullptr;
        // Commands whose dialogs and handlers are not part of the editor
        // yet stay disabled.
        return view && isToolCommand(id);
    }
}

// Asked for checkable actions only. Tool, glue bit and card type are read from the active card, so
// without a card none of them is checked.
bool CMainFrame::mbIsChecked(int id) const
{
    CFormwrightView *view = mpoActiveView();
    CFormwrightDoc *doc = view ? view->mpoGetDocument() : nullptr;
    if (isToolCommand(id))
        return view && view->miCurrentTool() == id;
    if (const int bit = CFormwrightView::slGlueBit(id))
        return view && view->mbAnyGlued(bit);
    if (isCardTypeCommand(id))
        return doc && doc->moCard().meGetType() == cardTypeOf(id);
    if (id == 32828)
        return gbIsWebHelpOn();
    return false;
}

void CMainFrame::mvUpdateCommandUI()
{
    // Menu and toolbar actions of one command are separate objects; both are visited so that they
    // agree.
    QList<QAction *> actions = m_menuActions;
    for (QToolBar *bar : std::as_const(m_toolBars))
        actions += bar->actions();
    for (QAction *action : std::as_const(actions)) {
        const int id = action->data().toInt();
        if (id == 0)
            continue;
        action->setEnabled(mbIsEnabled(id));
        // Without a card or with web data cards off there is no web card.
        if (id == 32829)
            action->setVisible(mpoActiveView() && mpoActiveView()->mpoGetDocument() && gAppState().webDataCards);
        // Qt turns a checkable action over by itself when it is clicked. Setting it from the real
        // state puts that right: a click on the tool already in use would otherwise leave it
        // unchecked.
        if (action->isCheckable())
            action->setChecked(mbIsChecked(id));
    }
    const QList<CChildFrame *> frames = moCardFrames();
    for (CChildFrame *frame : frames)
        static_cast<CFormwrightView *>(frame->mpoGetSurface())->mvUpdateMinimumSize();
    for (QAction *toggle : std::as_const(m_viewToggles)) {
        switch (toggle->data().toInt()) {
        case 32792:
            toggle->setChecked(m_properties && m_properties->isVisible());
            // Enabled only while the bar has the page of a control to show.
            toggle->setEnabled(m_properties && m_properties->mpoGetCurrentCtrlView());
            break;
        case 59393:
            toggle->setChecked(statusBar()->isVisible());
            break;
        default:
            break;
        }
    }
    if (m_windowMenu)
        m_windowMenu->menuAction()->setVisible(!frames.isEmpty());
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
    // The event is always passed on; this filter only watches. Other windows, such as dialogs, are
    // left out by the window() test, and isWidgetType() comes first because the filter also sees
    // objects that are no widgets.
    return QMainWindow::eventFilter(watched, event);
}

#include "moc_formwrightservice.cpp"
