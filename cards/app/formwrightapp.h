#pragma once
// CFormwrightApp: the card editor's application object. It reads the
// command line and the settings, selects the vault and logs in, binds the
// variable and serial-number libraries, makes the main frame and opens the
// cards the start asked for; later it opens cards by id, from card files or
// as new cards and keeps the recent-cards list.
//
// The vault connection and the vault name live in the card model's
// application state (gAppState()), which the documents read.

#include "cards/app/commandline.h"
#include "cards/app/mru.h"

#include "platform/gditypes.h"
#include "platform/hresult.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class CMainFrame;
class CChildFrame;
class ProgDlg;
class Db;
class QMenu;
class QWidget;

// The card editor's settings key under the product's root key.
QString formwrightKey();

// Whether help opens on the web: on unless the user's DWORD "Use Web Help"
// of "Software\Tarnwick\Tarnwick 2026\User Interface\Settings\WebHelp"
// reads 0 (the key is made when missing).
bool gbIsWebHelpOn();

// The progress window of a card load or save, over the main window while
// the object lives, when the program shows progress and its main window is
// on the screen (not in batch runs). The user cannot close it.
class CardProgress
{
public:
    // Saving: "Saving card controls..." (154); else "Loading card
    // controls..." (155).
    CardProgress(QWidget *mainWindow, bool show, bool saving);
    ~CardProgress();
    CardProgress(const CardProgress &) = delete;
    CardProgress &operator=(const CardProgress &) = delete;
    ProgDlg *mpoDialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<ProgDlg> m_dialog;
    QString m_text;
};

class CFormwrightApp
{
public:
    static constexpr int kMoveResizeTool = 32782;
    static constexpr int kMaxSnap = 50;

    CFormwrightApp();
    ~CFormwrightApp();
    CFormwrightApp(const CFormwrightApp &) = delete;
    CFormwrightApp &operator=(const CFormwrightApp &) = delete;

    // The application of the process (null before one was made).
    static CFormwrightApp *instance();

    // The start-up; true runs the event loop, false ends the program with
    // miExitCode().
    bool InitInstance(const CommandLine &line);
    int ExitInstance(int loopResult);
    int miExitCode() const { return m_exitCode; }

    // Every message box of the program.
    int DoMessageBox(const QString &text, std::uint32_t type, std::uint32_t helpId = 0);

    bool mbLogin();
    bool mbLoadVaultData();
    bool mbVerifyLogin();
    bool mbIsGuiMode() const;
    int miGetDateFormat() const;
    QString moSelectVault();

    // Opening cards.
    void mvOpenCard(long cardId, long folderId);
    void mvOpenCards(const QList<long> &cardIds);
    void mvOpenCardFile(const QString &path);
    void mvNewCard(const QString &name, int cardType);

    // Application commands.
    void mvOnFileOpen();
    void mvOnImport();
    // File > History...: the history of the vault's cards in the history
    // window; nothing without a vault connection.
    void mvOnHistory();
    void mvOnGridSettings();
    void mvOnHelpContents();
    void mvOnAbout();
    // Edit > Variables...: commits the shown property page, then the vault's
    // variable editor.
    void mvOnVariables();
    // Help > "Use Tarnwick Web Help": turns the web-help setting over.
    void mvOnToggleWebHelp();
    // Repaints every card window.
    void mvRedrawAllViews();

    // Batch installation. "/setup": logs in with the given credentials and
    // installs the default cards of a set (or the card files a parameter
    // file lists). "/installcard": installs card files, each with a fresh
    // login of the library's usual kind.
    HRESULT mhSetup(const QString &vault, const QString &cardSet, const QString &user, const QString &password,
                    const QString &paramFile);
    bool mbInstallDefaultCards(const QString &cardSet);
    bool mbInstallDefaultCardSet(const QString &language, QStringList &installed, const QString &folder,
                                 const QString &cardSet, long folderId);
    bool mbInstallCardFile(const QString &path, const QString &vault, const QString &extensions, long folderId);
    bool mbInstallCard(long folderId, const QString &path, const QString &extensions);
    // The folder "Default Cards" beside the program (tests give another).
    QString moDefaultCardsFolder() const;
    void mvSetDefaultCardsFolder(const QString &folder) { m_defaultCards = folder; }
    // The program that opens export files (tests give another).
    void mvSetAdminProgram(const QString &path) { m_adminProgram = path; }

    // Recent cards.
    void mvAddToRecentCards(long cardId, long folderId, const QString &name);
    void mvOnOpenRecentCard(int commandId);
    void mvOnClearRecentCards();
    void mvOnFileMenuPopup(QMenu *menu);
    void mvRefreshStartPage();
    MruRowList &recentCards() { return m_recent; }

    bool mbShowControlProperties(void *view, void **previous, bool noCommit);

    // The column-set editor for a new search result column set, after the
    // right to add column sets is checked: true when the user saved one;
    // `id` and `name` then name it.
    bool mbEditColumnSet(long &id, QString &name);

    void mvGetDefaultFont(LOGFONTW &font, COLORREF &colour) const;
    void mvSetDefaultFont(const LOGFONTW &font, COLORREF colour);

    // Settings read at start-up.
    static int siReadSnapSize();
    static bool sbReadWebDataCards();

    QString moGetVaultName() const;
    Db *mpoGetDb() const;
    CMainFrame *mpoGetMainFrame() const { return m_frame.get(); }
    RunMode meGetMode() const { return m_mode; }
    bool mbWebDataCards() const { return m_webDataCards; }
    bool mbSilent() const { return m_silent; }
    void mvSetSilent(bool silent);

    // The D-Bus connection the running instance registers on (empty: the
    // session bus). Tests use a private bus.
    void mvSetBusName(const QString &name) { m_busName = name; }
    const QString &busName() const { return m_busName; }

    int miInsertType = 0;
    int miCurrentTool = kMoveResizeTool;
    bool mbShowProgress = true;

private:
    void forgetRecent(const MruRow &row);
    void runSetup(const CommandLine &line);
    void runInstallCard(const CommandLine &line);
    QString m_defaultCards;
    QString m_adminProgram;

    std::unique_ptr<CMainFrame> m_frame;
    MruRowList m_recent;
    RunMode m_mode = RunMode::Normal;
    bool m_silent = false;
    bool m_webDataCards = true;
    bool m_varLibBound = false;
    int m_exitCode = 0;
    int m_untitled = 0;
    QString m_busName;
};
