#pragma once
// The card editor's main window (CMainFrame): menus, four toolbars with
// translated tooltips and status prompts, the status bar, the MDI area with
// the start page behind the card windows, the remembered placement, the
// running-instance record and the two directed calls other programs make
// (new card, open card), and cards dropped from the administration program.
// CChildFrame is the MDI window of one card.

#include "shared/ui/coalescedcall.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CFormwrightApp;
class CFormwrightDoc;
class CFormwrightView;
class CardSurface;
class PropertiesBar;
class FormwrightService;
class OvDesktopPainter;
class QMdiArea;
class QToolBar;
struct Guid;

// The directed calls' answers.
inline constexpr int kNewCardAnswer = 98761234;
inline constexpr int kOpenCardAnswer = 11992266;
// The D-Bus names of a running card editor.
inline constexpr char kServicePrefix[] = "org.tarnwick.Formwright.p";
inline constexpr char kServicePath[] = "/Formwright";
inline constexpr char kServiceInterface[] = "org.tarnwick.Formwright";
// The drag formats of cards dragged from the administration program.
inline constexpr char kCardDropFormat[] = "QbxCardFmt{8897EE43-1EBF-48ef-BC79-6C742C43E86E}";
inline constexpr char kVaultDropFormatPrefix[] = "Helmstead-_<<<";

// A tooltip text "¤Title\nBody" shows a bold title and is limited to 220
// pixels; any other text is shown as it is. Every "&" is removed.
QString gsToolTipHtml(const QString &text);
// The tooltip of a command: its "Tooltips" text, else its "Menus" text.
QString goGetTooltipText(int commandId);
// The status-bar prompt of a command ("StatusBarMsg"; English by default).
QString goGetStatusPrompt(int commandId);

// Whether dropped data may be opened: the card format, and with a vault
// name also the vault's own format.
bool gbCardDropAcceptable(const QStringList &formats, const QString &vault);
// A card block: vault GUID (16 bytes), count n (uint32), n card ids
// (uint32). False for a block under 20 bytes or shorter than its count
// needs.
bool gbDecodeCardDrop(const QByteArray &block, Guid &vault, QList<long> &cardIds);

class CChildFrame : public QMdiSubWindow
{
public:
    // Takes the document.
    CChildFrame(CFormwrightDoc *doc, QWidget *parent = nullptr);
    ~CChildFrame() override;
    CFormwrightDoc *mpoGetDocument() const { return m_doc.get(); }
    CardSurface *mpoGetSurface() const { return m_surface; }
    // Builds the control windows and shows the frame.
    void mvInitialUpdate();
    // The title follows the card's name (an untitled card keeps its own).
    void mvSyncTitle();
    // The program ends: the frame closes without asking.
    void mvSetClosingWithoutQuestion() { m_noQuestion = true; }
    // Runs when the frame has agreed to close (after the save question).
    std::function<void()> closing;

protected:
    // A modified card asks whether to save it; Cancel, or a save that
    // failed, keeps the window open.
    void closeEvent(QCloseEvent *event) override;
    // Maximising, minimising and restoring size the card's view: no sizing
    // of the card by the user.
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<CFormwrightDoc> m_doc;
    CardSurface *m_surface; // child widget
    bool m_noQuestion = false;
};

class CMainFrame : public QMainWindow
{
public:
    explicit CMainFrame(CFormwrightApp *app);
    ~CMainFrame() override;

    // The creation steps; false ends the program.
    bool mbCreate();
    QMdiArea *mdiArea() const { return m_mdi; }
    PropertiesBar *mpoPropertiesBar() const { return m_properties; }
    void mvShowSavedProperties();
    OvDesktopPainter *startPage() const { return m_startPage; }
    QList<CChildFrame *> moCardFrames() const;
    CChildFrame *mpoAddCardFrame(CFormwrightDoc *doc);

    // Rebuilds the start page from the application's recent cards.
    void mvFillStartPage();
    // Moves the window into the screen nearest to it without resizing.
    void mvFitToScreen();

    // The running instance: the D-Bus service and the registry record.
    bool mvRegisterInstance();
    bool mbIsRegistered() const { return m_registered; }
    QString moServiceName() const { return m_serviceName; }
    // The two directed calls (also reached over D-Bus).
    int miOnNewCardRequest(int cardType, int n);
    int miOnOpenCardRequest(long cardId);
    // A drop of cards; true when they were opened.
    bool mbOnDrop(const QStringList &formats, const QByteArray &block);

    QToolBar *toolBar(int resourceId) const;
    // The command of a toolbar button or menu item, for the active card.
    void mvOnCommand(int id);
    // Enables and checks the toolbar buttons for the active card.
    void mvUpdateCommandUI();
    // Asks for one such update once the events now queued are handled.
    void mvScheduleCommandUI();
    // The design view of the active card window, if any.
    CFormwrightView *mpoActiveView() const;
    CChildFrame *mpoActiveFrame() const;
    // Whether a command is enabled now, and checked.
    bool mbIsEnabled(int id) const;
    bool mbIsChecked(int id) const;
    // The menu item of a command (null when the menus have none).
    QAction *mpoMenuAction(int id) const;
    // The View menu's toggle of a bar (32790, 32791, 59392, 32792, 59393).
    QAction *mpoViewToggle(int id) const;
    // Shows the properties bar at its remembered width, or at the width
    // that shows its widest page whole (100 ms after creation).
    void mvShowPropertiesBar();
    // The Window menu's card entries: 0xFF00 for the first card window.
    static constexpr int kFirstCardWindowCommand = 0xFF00;
    QMenu *mpoWindowMenu() const { return m_windowMenu; }
    // Rebuilds the Window menu's list of card windows.
    void mvFillWindowMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QToolBar *makeToolBar(int resourceId, int titleId, const char *title, const QList<int> &commands);
    void makeMenus();
    QAction *addMenuCommand(QMenu *menu, int id);
    void unregisterInstance();

    CFormwrightApp *m_app;
    QMdiArea *m_mdi = nullptr;
    PropertiesBar *m_properties = nullptr; // dock widget
    OvDesktopPainter *m_startPage = nullptr; // child object
    QList<QToolBar *> m_toolBars;
    QList<QAction *> m_menuActions;
    QList<QAction *> m_viewToggles;
    QMenu *m_windowMenu = nullptr;
    bool m_propertiesWidthSet = false;
    bool m_dropAccepted = false;
    hs::ui::CoalescedCall m_commandUI {this, [this] { mvUpdateCommandUI(); }};
    bool m_registered = false;
    QString m_serviceName;
    FormwrightService *m_service = nullptr; // child object
};
