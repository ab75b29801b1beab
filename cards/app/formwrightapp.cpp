/*
 * Runs the card editor from start to exit: it follows the start plan, logs in to a vault, opens
 * cards in windows of the main frame and serves the menu commands, or installs cards without the
 * main frame. The database, vault name and snap size live in gAppState, where the constructor also
 * puts callbacks that the destructor takes out again. InitInstance comes first and returns true
 * only when the frame is up. A card is loaded into a document first and gets a window only after
 * that succeeds.
 */
#include "cards/app/formwrightapp.h"

#include "cards/app/appdialogs.h"
#include "cards/app/mainframe.h"
#include "cards/design/carddlg.h"
#include "cards/design/cardsurface.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/design/propvalue.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/serialnumberlib.h"
#include "cards/model/standardvalues.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/adminbase/historylib.h"
#include "shared/infra/comerrors.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/ovdesktop.h"
#include "shared/ui/pasteguard.h"
#include "shared/ui/progdlg.h"
#include "shared/ui/waitcursor.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

// The per-user key of this program's own settings; the snap size lies under another key, "Card
// Editor\Misc".
QString formwrightKey() { return hs::productRootKey() + QStringLiteral("\\Formwright"); }

namespace {

CFormwrightApp *gApp = nullptr;

// Dialog 137: the vault to log in to, when several are registered.
class SelectFileVaultDlg : public QDialog
{
public:
    // moSelectVault opens this only for two or more names and passes them sorted. The first is
    // preselected, so OK without a choice takes that one.
    explicit SelectFileVaultDlg(const QStringList &names, QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("SelectFileVaultDlg"));
        setWindowTitle(QStringLiteral("Formwright - Select File Vault"));
        auto *layout = new QVBoxLayout(this);
        auto *label = new QLabel(QStringLiteral("Please select a file vault to log in to from the list:"), this);
        setControlId(label, 1099);
        m_list = new QComboBox(this);
        setControlId(m_list, 1100);
        m_list->addItems(names);
        m_list->setCurrentIndex(0);
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
        QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
        QPushButton *help = buttons->addButton(QDialogButtonBox::Help);
        setControlId(ok, 1);
        setControlId(cancel, 2);
        setControlId(help, 57671);
        QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        QObject::connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("SelectFileVault"), QStringLiteral("Formwright"));
        });
        layout->addWidget(label);
        layout->addWidget(m_list);
        layout->addWidget(buttons);
        VonkRes res;
        QPixmap big, small;
        big.loadFromData(res.icon(100, 32));
        small.loadFromData(res.icon(100, 16));
        QIcon icon;
        // A pixmap whose bytes could not be read is null and is left out of the icon.
        if (!big.isNull())
            icon.addPixmap(big);
        if (!small.isNull())
            icon.addPixmap(small);
        setWindowIcon(icon);
    }
    QString chosen() const { return m_list->currentText(); }

private:
    QComboBox *m_list;
};

} // namespace

// The callbacks stored in gAppState capture this object, so they must not outlive it; the
// destructor clears each of them.
CFormwrightApp::CFormwrightApp()
{
    gApp = this;
    gAppState().verifyLogin = [this] { return mbVerifyLogin(); };
    gAppState().addToRecentCards = [this](long id, long folder, const QString &name) {
        mvAddToRecentCards(id, folder, name);
    };
    gAppState().editColumnSet = [this](long &id, QString &name) { return mbEditColumnSet(id, name); };
    // Gives the window titles of the open cards that use the variable. The name is looked up in
    // lower case, which relies on the collected names being stored that way. Without a frame the
    // list is empty.
    gAppState().openCardsUsing = [this](const QString &variable) {
        QStringList titles;
        for (CChildFrame *frame : m_frame ? m_frame->moCardFrames() : QList<CChildFrame *>()) {
            CardCtrl::UseLevels used;
            frame->mpoGetDocument()->mvCollectVariableNames(used);
            if (used.count(variable.toLower()))
                titles << frame->windowTitle();
        }
        return titles;
    };
    gAppState().showProgress = [this](bool saving) -> std::shared_ptr<ProgressGUI> {
        // The pointer returned below points at the dialog but owns the whole CardProgress, whose
        // destructor makes the last step. The caller gets null when no window is to be shown, for
        // example while the main frame is still hidden.
        auto shown = std::make_shared<CardProgress>(m_frame.get(), mbShowProgress, saving);
        if (!shown->mpoDialog())
            return nullptr;
        // The window lives as long as the pointer handed out.
        return std::shared_ptr<ProgressGUI>(shown, shown->mpoDialog());
    };
    LOGFONTW font;
    // One place of the fixed array is kept for the terminating zero.
    const QString face = QApplication::font().family().left(LF_FACESIZE - 1);
    for (qsizetype i = 0; i < face.size(); ++i)
        font.lfFaceName[i] = face[i].unicode();
    // A negative height asks for the height of the characters and not of the whole line cell. Qt
    // reports a pixel size of -1 for a font set in points, and then 11 is used: a 13 pixel font
    // gives -13, a font set in points gives -11.
    font.lfHeight = -qMax(1, QApplication::font().pixelSize() > 0 ? QApplication::font().pixelSize() : 11);
    font.lfWeight = 400;
    gvSetDefaultCtrlFont(font, 0);
}

CFormwrightApp::~CFormwrightApp()
{
    // The frame goes first, while the database and the callbacks its windows may call are still
    // there. The libraries and settings were handed a bare database pointer, so they are unbound
    // before the reference in gAppState is dropped.
    m_frame.reset();
    VarLib::instance().mbInit(nullptr, QString());
    SerialNumberLib::instance().mbLoad(nullptr);
    goSettings().mvSetApplicationDb(nullptr);
    gAppState().db = RefPtr<Db>();
    gAppState().vaultName.clear();
    gAppState().guiMode = false;
    gAppState().verifyLogin = nullptr;
    gAppState().addToRecentCards = nullptr;
    gAppState().editColumnSet = nullptr;
    gAppState().showProgress = nullptr;
    gAppState().openCardsUsing = nullptr;
    // Only an object that made keelcraft silent makes it speak again.
    if (m_silent)
        keelcraft::setSilent(false);
    // A newer object may have registered itself in the meantime; its entry must stay.
    if (gApp == this)
        gApp = nullptr;
}

CFormwrightApp *CFormwrightApp::instance() { return gApp; }

// Passes only real changes on to keelcraft, so m_silent tells the destructor whether there is
// something to undo.
void CFormwrightApp::mvSetSilent(bool silent)
{
    if (m_silent == silent)
        return;
    m_silent = silent;
    keelcraft::setSilent(silent);
}

// In silent mode no box appears and the answer is worked out from the box's type, so callers that
// test for IDCANCEL need no silent branch of their own.
int CFormwrightApp::DoMessageBox(const QString &text, std::uint32_t type, std::uint32_t)
{
    if (m_silent)
        return keelcraft::silentAnswer(type);
    return giMsg(text, type);
}

// A missing key or value gives 6, the same visible grid the settings dialog starts with.
int CFormwrightApp::siReadSnapSize()
{
    DWORD value = 6;
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Card Editor\\Misc"), KEY_READ, false)
        || !key.mbGetDword(QStringLiteral("SnapSize"), value))
        return 6;
    // The grid bitmap is made at this size: its magnitude stays within
    // 1..50; a negative value keeps the grid hidden.
    const std::int64_t v = std::int32_t(value);
    // The registry holds an unsigned number: 0xFFFFFFF8 is read as -8 and stays -8, -80 becomes
    // -50, and 0 becomes 1. Working in 64 bits lets the lowest 32-bit value be negated without
    // overflow.
    const int magnitude = int(std::clamp<std::int64_t>(v < 0 ? -v : v, 1, kMaxSnap));
    return v < 0 ? -magnitude : magnitude;
}

// Web data cards are on unless a stored 0 turns them off; a missing key or value counts as on.
bool CFormwrightApp::sbReadWebDataCards()
{
    DWORD value = 0;
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, formwrightKey(), KEY_READ, false)
        || !key.mbGetDword(QStringLiteral("EnableWebDataCards"), value))
        return true;
    return value != 0;
}

// True means that the frame is shown and an event loop should follow. False ends the program with
// m_exitCode: 0 for a finished set-up or a cancelled vault choice, 1 for a set-up that failed or a
// frame that could not be made.
bool CFormwrightApp::InitInstance(const CommandLine &line)
{
    const StartPlan plan = gPlanStart(line);
    m_mode = plan.mode;
    m_exitCode = 0;
    // Both installing modes end before the main frame and the hooks for help and paste are set up.
    if (plan.mode == RunMode::Setup) {
        runSetup(line);
        return false;
    }
    if (plan.mode == RunMode::Install) {
        runInstallCard(line);
        return false;
    }
    StrWnd::mvInstallHelpKey();
    // A paste from a clipboard whose owner has gone must not end the program.
    hs::ui::installPasteGuard();
    gAppState().snapSize = siReadSnapSize();
    if (plan.mode == RunMode::Serial)
        gAppState().vaultName = plan.vault;

    // From here on each return of false resets m_frame first, so that no half-started window stays
    // behind.
    m_frame = std::make_unique<CMainFrame>(this);
    if (!m_frame->mbCreate()) {
        m_frame.reset();
        m_exitCode = 1;
        return false;
    }
    gAppState().guiMode = true;
    if (plan.mode == RunMode::Serial) {
        m_frame.reset();
        return false;
    }
    m_webDataCards = sbReadWebDataCards();
    gAppState().webDataCards = m_webDataCards;
    // List pages read the standard-value lists of the user's language.
    StandardValues::instance().mbInit();

    QString vault = plan.vault;
    // A set-up call with missing arguments skips the vault choice and the login and just brings up
    // the frame.
    if (plan.mode != RunMode::SetupNoVault) {
        if (plan.selectVault)
            vault = moSelectVault();
        // No vault is registered, the user cancelled the choice, or the line held "/V:" without a
        // name.
        if (vault.isEmpty()) {
            m_frame.reset();
            return false;
        }
        gAppState().vaultName = vault;
        // A normal start and a card file end the program when the login fails. The requests for a
        // new or a stored card log in further down, where a vault that does not open only leaves
        // the frame without a card.
        if ((plan.mode == RunMode::Normal || plan.mode == RunMode::CardFile) && !mbLogin()) {
            m_frame.reset();
            return false;
        }
        // A normal start without a file argument opens a new untitled card.
        if (plan.mode == RunMode::Normal && plan.newUntitled)
            mvNewCard(QString(), 0);
    }

    // The frame is shown only now, so a cancelled vault choice or a failed login ends the start
    // without an empty main window having appeared.
    m_frame->mvFitToScreen();
    m_frame->show();
    {
        // The block ends the wait cursor before the command states are updated.
        WaitCursor wait;
        m_frame->statusBar()->showMessage(tsText(87, "Loading data..."));
        // Returns at once when the login above has already opened the database. Its result is not
        // needed, as the database is tested below.
        if (!gAppState().vaultName.isEmpty())
            mbLogin();
        m_frame->statusBar()->showMessage(QStringLiteral("Ready"));
        // The test is for the database and not for the login's result: unreadable variables or
        // serial numbers are reported, but the requested card is still opened.
        if (mpoGetDb()) {
            if (plan.mode == RunMode::NewCard)
                mvNewCard(plan.cardName, plan.cardType);
            else if (plan.mode == RunMode::EditCard)
                mvOpenCard(plan.cardId, 2);
            else if (plan.mode == RunMode::CardFile)
                mvOpenCardFile(plan.cardFile);
        }
        m_frame->mvRegisterInstance();
        // The list of recent cards belongs to the vault, so it can be loaded only once the vault
        // name is settled.
        if (m_recent.mbLoad(gAppState().vaultName))
            mvRefreshStartPage();
    }
    // The commands' states follow the login and the cards now open.
    m_frame->mvUpdateCommandUI();
    return true;
}

// An error code from the start-up wins over the loop's result. The teardown keeps the destructor's
// order, frame first and database last, but leaves the callbacks and the vault name for the
// destructor.
int CFormwrightApp::ExitInstance(int loopResult)
{
    m_frame.reset();
    VarLib::instance().mbInit(nullptr, QString());
    goSettings().mvSetApplicationDb(nullptr);
    gAppState().db = RefPtr<Db>();
    return m_exitCode ? m_exitCode : loopResult;
}

bool CFormwrightApp::mbIsGuiMode() const { return gAppState().guiMode; }

QString CFormwrightApp::moGetVaultName() const { return gAppState().vaultName; }

Db *CFormwrightApp::mpoGetDb() const { return gAppState().db.get(); }

// Opens the database of the current vault and reads its variables and serial numbers. An open
// database counts as logged in and nothing is read again. False can therefore also come with an
// open database, when only its data could not be read.
bool CFormwrightApp::mbLogin()
{
    if (gAppState().db)
        return true;
    const QString vault = gAppState().vaultName;
    if (vault.isEmpty())
        return false;
    RefPtr<Db> db(new Db(QString(), false));
    const DWORD result =
        db->mdwOpen(vault, true, true, false, true, false, false, false, m_frame.get(), false, false, false);
    if (result != 0) {
        DoMessageBox(ErrCode(HRESULT(result)).moGetText(), MB_OK | MB_ICONWARNING);
        return false;
    }
    // The database is stored before its data is read and stays when that fails, so a later call
    // finds it open.
    gAppState().db = db;
    goSettings().mvSetApplicationDb(db.get());
    // Dates the card stores (control logic values) take the vault's format.
    gAppState().dateFormat = miGetDateFormat();
    bool ok = true;
    m_varLibBound = VarLib::instance().mbInit(db.get(), vault);
    // Unreadable variables do not stop the login; the serial numbers are still loaded.
    // m_varLibBound stays false, which makes the next mbVerifyLogin try to read them again.
    if (!m_varLibBound) {
        DoMessageBox(hs::format(tsText(9, "Error reading variables from database \"%s\"."), vault), MB_OK);
        ok = false;
    }
    if (!SerialNumberLib::instance().mbLoad(db.get())) {
        DoMessageBox(
            hs::format(goMsgText(89, QStringLiteral("Error reading the serial numbers from database \"%s\".")), vault),
            MB_OK);
        return false;
    }
    return ok;
}

// Reads the variables and serial numbers of the open database again, also when they were read
// before. Unlike in mbLogin, a failure with the variables ends the loading at once. Called without
// a database it reports the variables as unreadable and returns false.
bool CFormwrightApp::mbLoadVaultData()
{
    Db *db = mpoGetDb();
    const QString vault = gAppState().vaultName;
    // The test of db comes first because a null database given to mbInit is how the exit code
    // unbinds the library.
    m_varLibBound = db && VarLib::instance().mbInit(db, vault);
    if (!m_varLibBound) {
        DoMessageBox(hs::format(tsText(9, "Error reading variables from database \"%s\"."), vault), MB_OK);
        return false;
    }
    if (!SerialNumberLib::instance().mbLoad(db)) {
        DoMessageBox(
            hs::format(goMsgText(89, QStringLiteral("Error reading the serial numbers from database \"%s\".")), vault),
            MB_OK);
        return false;
    }
    return true;
}

// Lets the user create a column set and hands back its name and id. Both are cleared first, so a
// false result leaves 0 and an empty name. The steps run from the cheapest to the dearest: user,
// permission, module, editor. Each failure shows its own message.
bool CFormwrightApp::mbEditColumnSet(long &id, QString &name)
{
    id = 0;
    name.clear();
    Db *db = mpoGetDb();
    // Each pointer is null when the one before it is, so the single test of users below covers the
    // database and the manager too.
    SpMgr *mgr = db ? db->mpoGetSp() : nullptr;
    SpUser *users = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    long userId = 0;
    if (!users || !db->mbGetLoggedInUsersID(userId)) {
        DoMessageBox(ErrCode(E_VONK_NOT_LOGGED_IN).moGetText(), MB_OK | MB_ICONERROR);
        return false;
    }
    // There are three outcomes: a failure code is an error of the query, S_OK grants the right,
    // and any other success code means that the user lacks it.
    const HRESULT right = users->mhHasSystemRight(userId, 0x10000u);
    if (FAILED(right)) {
        DoMessageBox(ErrCode(right).moGetText(), MB_OK | MB_ICONERROR);
        return false;
    }
    if (right != S_OK) {
        DoMessageBox(tsText(235,
                            "You do not have permission to add new columns.\nAsk the system administrator to grant "
                            "you the permission \nusing the administration tool."),
                     MB_OK | MB_ICONWARNING);
        return false;
    }

    // The editor belongs to the column-set module, loaded from beside the
    // program or else from the installation folder.
    hs::DynLib library;
    const QString file = QStringLiteral("Pillaret.dll");
    if (!library.load(file)) {
        const QString folder = SettingsLight().moGetPath(2);
        // An empty folder is ruled out first, since QDir would take it as the current directory
        // and look for the module there.
        if (folder.isEmpty() || !library.load(QDir(folder).filePath(file))) {
            DoMessageBox(hs::libraryLoadFailureText(library, QStringLiteral("Formwright")), MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    using EditColumnFn = HRESULT (*)(long, int, int, QWidget *, SpMgr *, long, void *, char16_t *);
    // The function is found by its name alone and nothing checks its parameters, so EditColumnFn
    // has to match the module's declaration exactly.
    auto edit = library.resolveAs<EditColumnFn>("ghEditColumn");
    if (!edit) {
        DoMessageBox(QStringLiteral("The dynamic link library '%1' is corrupt.\nPlease repair/reinstall %2.")
                         .arg(library.filePath(), QStringLiteral("Formwright")),
                     MB_OK | MB_ICONERROR);
        return false;
    }
    // A new set of the search result kind, without a parent window.
    char16_t buffer[256] = {};
    const HRESULT hr = edit(0, 1, 0, nullptr, mgr, userId, nullptr, buffer);
    if (FAILED(hr)) {
        DoMessageBox(ErrCode(hr).moGetText(), MB_OK | MB_ICONERROR);
        return false;
    }
    // A success code other than S_OK ends without a message; the caller gets false with the
    // cleared id and name.
    if (hr != S_OK)
        return false;
    // The buffer starts as zeros, so an editor that writes nothing gives an empty name, and the
    // lookup of the id is skipped.
    name = QString::fromUtf16(buffer);
    // The editor gives the saved set's name; its id is found by that name.
    SpColumns *columns = mgr->mpoGetSp<SpColumns>();
    if (columns && !name.isEmpty())
        columns->mhGetColumnSetID(SpStr(name), id);
    return true;
}

// The gate in front of commands that work on the vault. After true the database is present, the
// login has been checked and the variables are bound. Variables that could not be read at login
// are tried again here; bound ones are not read a second time.
bool CFormwrightApp::mbVerifyLogin()
{
    Db *db = mpoGetDb();
    if (!db || goSettings().mhVerifyLogin(db, 4, m_frame.get(), nullptr, nullptr, nullptr, false) != S_OK)
        return false;
    return m_varLibBound || mbLoadVaultData();
}

// A vault without a stored format gives 0, as does a stored 0.
int CFormwrightApp::miGetDateFormat() const
{
    SettingsLight settings;
    Registry key;
    const QString value = QStringLiteral("DateFmt");
    DWORD format = 0;
    if (!settings.mbOpenVaultKey(gAppState().vaultName, key, &value, false, 770) || !key.mbGetDword(value, format))
        return 0;
    return int(format);
}

// An empty result means that no vault is registered or that the choice was cancelled; callers stop
// in both cases. A single vault is taken without asking.
QString CFormwrightApp::moSelectVault()
{
    QStringList names;
    goSettings().mbGetDbNames(names);
    if (names.isEmpty()) {
        DoMessageBox(tsText(115,
                            "You don't have any file vaults installed. Having a file vault is\nnecessary in order to "
                            "run this program.")
                         + hs::localViewHint(),
                     MB_OK);
        return QString();
    }
    if (names.size() == 1)
        return names.first();
    // Case is ignored, and names that differ only in case keep the order in which they were
    // listed.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // The card installation comes here before a frame exists; the dialog then has no parent.
    SelectFileVaultDlg dialog(names, m_frame.get());
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted)
        return QString();
    return dialog.chosen();
}

// The stored list is loaded first, so that the row is taken out of its present state and not out
// of an older copy in memory. It is written back only when a row was really removed.
void CFormwrightApp::forgetRecent(const MruRow &row)
{
    if (!m_recent.mbLoad(gAppState().vaultName))
        return;
    if (m_recent.mbRemove(row))
        m_recent.mbSave();
    mvRefreshStartPage();
}

// Without a visible main window, or with progress switched off, m_dialog stays null and the
// destructor has nothing to step. The set-up run uses this by clearing mbShowProgress.
CardProgress::CardProgress(QWidget *mainWindow, bool show, bool saving)
{
    if (!show || !mainWindow || !mainWindow->isVisible())
        return;
    m_text = saving ? tsText(154, "Saving card controls...") : tsText(155, "Loading card controls...");
    m_dialog = std::make_unique<ProgDlg>(mainWindow);
    m_dialog->mbCreate(mainWindow, m_text);
    // The window stands at 0 for the whole load or save; the single step follows in the
    // destructor.
    m_dialog->mvStart(1, m_text);
    m_dialog->mvSetPos(0, m_text);
}

CardProgress::~CardProgress()
{
    if (m_dialog)
        m_dialog->mvStep(m_text);
}

// Opens a stored card, or brings its window to the front when it is already open. folderId only
// serves to find the stale recent entry if loading fails; the entry for an opened card takes its
// folder from the document.
void CFormwrightApp::mvOpenCard(long cardId, long folderId)
{
    if (!m_frame)
        return;
    for (CChildFrame *frame : m_frame->moCardFrames()) {
        CFormwrightDoc *doc = frame->mpoGetDocument();
        if (!doc->mbHasCardID(cardId))
            continue;
        // A card gets no second window, as two documents could then hold different edits of it.
        // Its recent entry is still renewed.
        m_frame->mdiArea()->setActiveSubWindow(frame);
        mvAddToRecentCards(cardId, doc->moCard().moGetProjectID().mlGet(), doc->moCard().moGetName());
        return;
    }
    auto doc = std::make_unique<CardDesignDoc>();
    bool loaded = false;
    {
        // The block closes the progress window before a card window is made or a failure is
        // handled.
        CardProgress progress(m_frame.get(), mbShowProgress, false);
        loaded = doc->mbLoadCard(mpoGetDb(), cardId);
    }
    if (!loaded) {
        // The card is gone: its stale entry goes too (not for the requests
        // of other programs, which pass no folder).
        if (folderId != -1) {
            MruRow row;
            row.cardId = std::int32_t(cardId);
            row.folderId = std::int32_t(folderId);
            forgetRecent(row);
        }
        return;
    }
    // Folder and name are copied before release, because the document then belongs to the frame.
    const long folder = doc->moCard().moGetProjectID().mlGet();
    const QString name = doc->moCard().moGetName();
    CChildFrame *frame = m_frame->mpoAddCardFrame(doc.release());
    frame->mvInitialUpdate();
    mvAddToRecentCards(cardId, folder, name);
}

void CFormwrightApp::mvOpenCards(const QList<long> &cardIds)
{
    for (long id : cardIds)
        mvOpenCard(id, -1);
}

// Opens a card from a file. Its recent entry is told apart from that of a stored card by an id of
// 0 and is found again by its path.
void CFormwrightApp::mvOpenCardFile(const QString &path)
{
    if (!m_frame)
        return;
    auto doc = std::make_unique<CardDesignDoc>();
    // The document shows the progress window while it reads the file.
    const bool opened = doc->OnOpenDocument(path);
    if (!opened) {
        MruRow row;
        row.name = path;
        forgetRecent(row);
        return;
    }
    // Variables and serial numbers are read anew for the card's window. A failure shows its own
    // message and the card is opened all the same.
    mbLoadVaultData();
    CChildFrame *frame = m_frame->mpoAddCardFrame(doc.release());
    frame->mvInitialUpdate();
    mvAddToRecentCards(0, 0, path);
}

// An empty name makes an untitled card. The counter for its title rises only after the document
// has been set up, so a failed attempt uses up no number.
void CFormwrightApp::mvNewCard(const QString &name, int cardType)
{
    if (!m_frame)
        return;
    auto doc = std::make_unique<CardDesignDoc>();
    if (!doc->mbInitNewCard(name, CardType(cardType)))
        return;
    // An untitled empty card holds nothing to lose: closing it asks nothing.
    if (name.isEmpty())
        doc->SetModifiedFlag(false);
    // An untitled card is "Card Editor1", "Card Editor2", ...: the window
    // and the document (whose title the close question names) alike.
    if (name.isEmpty())
        doc->mvSetPathName(tsText(76, "Card Editor") + QString::number(++m_untitled));
    mbLoadVaultData();
    CChildFrame *frame = m_frame->mpoAddCardFrame(doc.release());
    frame->mvSyncTitle();
    frame->mvInitialUpdate();
}

// Makes the card the newest entry of the vault's list and saves the list at once. cardId is 0 for
// a card file, and name then holds its path.
void CFormwrightApp::mvAddToRecentCards(long cardId, long folderId, const QString &name)
{
    if (!m_recent.mbLoad(gAppState().vaultName))
        return;
    MruRow row;
    row.cardId = std::int32_t(cardId);
    row.folderId = std::int32_t(folderId);
    row.name = name;
    row.time = QDateTime::currentSecsSinceEpoch();
    // Removing the old row first turns a repeated opening into a move, so that the card is not
    // listed twice.
    m_recent.mbRemove(row);
    // Newest last, also when the clock stands still between two calls.
    if (!m_recent.rows().empty())
        row.time = std::max(row.time, m_recent.rows().back().time);
    // With the clock at 100 and a last row from 105 the new row carries 105, so its time does not
    // fall below that of the last row.
    m_recent.mvInsert(row);
    m_recent.mbSave();
    mvRefreshStartPage();
}

// The menu's command ids run without gaps from kFirstCommand, so the distance from it is the index
// into the newest rows.
void CFormwrightApp::mvOnOpenRecentCard(int commandId)
{
    if (gAppState().vaultName.isEmpty() || !mbVerifyLogin())
        return;
    const std::vector<MruRow> newest = m_recent.moNewest(MruRowList::kLastCommand - MruRowList::kFirstCommand + 1);
    const int index = commandId - MruRowList::kFirstCommand;
    // The list can be shorter than the range of command ids, so an id past its end is ignored.
    if (index < 0 || index >= int(newest.size()))
        return;
    const MruRow row = newest[size_t(index)];
    // An id of 0 marks a card file, which is opened by the path in its name.
    if (row.cardId != 0)
        mvOpenCard(row.cardId, row.folderId);
    else
        mvOpenCardFile(row.name);
}

void CFormwrightApp::mvOnClearRecentCards()
{
    m_recent.mvClear();
    m_recent.mbSave();
    mvRefreshStartPage();
}

// Loads the list each time the menu opens, so that the menu and the start page show the same
// stored state. If it cannot be loaded, both stay as they are.
void CFormwrightApp::mvOnFileMenuPopup(QMenu *menu)
{
    if (!m_recent.mbLoad(gAppState().vaultName))
        return;
    m_recent.mvFillMenu(menu);
    mvRefreshStartPage();
}

// Does nothing without a frame, which spares the callers that change the list a test of their own.
void CFormwrightApp::mvRefreshStartPage()
{
    if (m_frame)
        m_frame->mvFillStartPage();
}

// Switches the properties bar to another control; a null view stands for no control. view must
// point to a CardCtrlView, as the cast back from void cannot check it. False means that the switch
// was refused, and mvOnVariables then stops.
bool CFormwrightApp::mbShowControlProperties(void *view, void **previous, bool noCommit)
{
    // Cleared first, so that the early return also leaves a defined value.
    if (previous)
        *previous = nullptr;
    // Without a card in the properties bar there is no page to commit.
    PropertiesBar *bar = m_frame ? m_frame->mpoPropertiesBar() : nullptr;
    if (!bar || !bar->mpoGetCurrentView())
        return true;
    CardCtrlView *shown = nullptr;
    const bool ok = bar->mbSetCurrentCtrl(static_cast<CardCtrlView *>(view), &shown, noCommit);
    if (previous)
        *previous = shown;
    return ok;
}

void CFormwrightApp::mvGetDefaultFont(LOGFONTW &font, COLORREF &colour) const { gvGetDefaultCtrlFont(font, colour); }

void CFormwrightApp::mvSetDefaultFont(const LOGFONTW &font, COLORREF colour) { gvSetDefaultCtrlFont(font, colour); }

// --- application commands ---

void CFormwrightApp::mvOnFileOpen()
{
    // mbVerifyLogin returns true only with a database present, so db is used below without a test.
    if (gAppState().vaultName.isEmpty() || !mbVerifyLogin())
        return;
    Db *db = mpoGetDb();
    long userId = 0;
    db->mbGetLoggedInUsersID(userId);
    CardDlg dialog(true, userId, db->mpoGetSp(), gAppState().vaultName, m_frame.get());
    dialog.OnInitDialog();
    const int answer = alertpane::prompter().runModal(dialog);
    // Open windows of cards renamed in the dialog show and keep the new name.
    const QHash<long, QString> &renamed = dialog.moRenamedCards();
    // This runs before the answer is looked at: a rename done in the dialog is already stored,
    // even when the dialog is then cancelled.
    if (m_frame && !renamed.isEmpty())
        for (CChildFrame *card : m_frame->moCardFrames()) {
            CFormwrightDoc *doc = card->mpoGetDocument();
            const auto name = renamed.constFind(long(doc->moInfo().mlCardID));
            if (name == renamed.constEnd())
                continue;
            doc->mvTakeStoredName(*name);
            // The rename is this program's own change of the stored card.
            doc->mvTakeVaultEvent(db->mpoGetSp(), dialog.miRenames(long(doc->moInfo().mlCardID)));
            card->mvSyncTitle();
        }
    if (answer != QDialog::Accepted || !dialog.mbValidated())
        return;
    // The ids are copied out before the first card opens, so that the loop does not depend on the
    // dialog's result list.
    QList<std::pair<long, long>> chosen;
    for (const auto &card : dialog.moResult())
        chosen.append({card->mlCardID, card->mlProjectID});
    for (const auto &[id, folder] : chosen)
        mvOpenCard(id, folder);
}

namespace {

// The shell's texts for a program that could not be started.
QString shellErrorText(int code)
{
    const char *english = nullptr;
    // Of these codes mvOnImport uses two: 2 for a program that is missing or cannot be run, and 5
    // for one that would not start.
    switch (code) {
    case 0:
        english = "The operating system is out of memory or resources. ";
        break;
    case 2:
        english = "The specified file was not found. ";
        break;
    case 3:
        english = "The specified path was not found. ";
        break;
    case 5:
        english = "The operating system denied access to the specified file. ";
        break;
    default:
        return hs::format(TSS_internal(0, QStringLiteral("ShellErrorUnknown"), QStringLiteral("Corehost"),
                                       QStringLiteral("Unknown shell error (%d).")),
                          code);
    }
    return TSS_internal(std::uint32_t(code), QStringLiteral("ShellError"), QStringLiteral("Corehost"),
                        QString::fromUtf8(english));
}

// Goes by the last extension without regard to case: "a.CRD" passes, "a.crdx" does not. A path
// without a dot has no extension and is refused.
bool importable(const QString &path)
{
    const QString extension = path.mid(path.lastIndexOf(QLatin1Char('.'))).toLower();
    return path.contains(QLatin1Char('.')) && (extension == u".crd" || extension == u".vxp");
}

} // namespace

// Card files open here as windows; export files are handed to the administration program, which
// runs as a process of its own. The whole selection is checked before the first file is opened.
void CFormwrightApp::mvOnImport()
{
    const QString filter = tsText(57, "Card Files (*.crd)|*.crd|All Files (*.*)|*.*||");
    QStringList files;
    // A selection with a file that is neither a card file nor an export file
    // cannot be confirmed: the user is told why and the dialog comes again.
    for (;;) {
        files = alertpane::prompter().getOpenFileNames(m_frame.get(), QString(), QString(), filter);
        if (files.isEmpty())
            return;
        // A single unsuitable file refuses the whole selection, and the message names the first
        // one found.
        const auto refused = std::find_if_not(files.begin(), files.end(), importable);
        if (refused == files.end())
            break;
        QString why = QStringLiteral("The file \"%1\" cannot be imported: Import opens only card files (*.crd) and "
                                     "export files (*.vxp), known by their extension.")
                          .arg(QFileInfo(*refused).fileName());
        if (refused->endsWith(QLatin1String(".crdx"), Qt::CaseInsensitive))
            why += QStringLiteral("\n\nA card XML export file (*.crdx) is not read back by the card editor.");
        DoMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
    }
    for (const QString &path : files) {
        if (path.endsWith(QLatin1String(".vxp"), Qt::CaseInsensitive)) {
            // Export files open in the administration program.
            const QString program = m_adminProgram.isEmpty()
                ? QCoreApplication::applicationDirPath() + QStringLiteral("/Helmstead")
                : m_adminProgram;
            // 0 stands for a started program. A failure is reported for this file only, and the
            // loop goes on with the next.
            int code = 0;
            if (!QFileInfo(program).isExecutable())
                code = 2;
            else if (!QProcess::startDetached(program, {path}, QFileInfo(path).absolutePath()))
                code = 5;
            if (code != 0)
                DoMessageBox(shellErrorText(code), MB_OK);
            continue;
        }
        mvOpenCardFile(path);
    }
}

// update only schedules the painting; the surfaces are drawn when the event loop runs again.
void CFormwrightApp::mvRedrawAllViews()
{
    if (!m_frame)
        return;
    for (CChildFrame *frame : m_frame->moCardFrames())
        frame->mpoGetSurface()->update();
}

void CFormwrightApp::mvOnGridSettings()
{
    GridTuneboxDlg dialog(m_frame.get());
    dialog.miValue = gAppState().snapSize;
    // The constructor has already filled the controls from the default, so they have to be filled
    // again after miValue is set.
    dialog.mvShowValue();
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted || !dialog.mbValidated())
        return;
    // The new size holds for this session even when the registry cannot be written.
    gAppState().snapSize = dialog.miValue;
    Registry key;
    // A hidden grid of -8 is stored as 0xFFFFFFF8, which siReadSnapSize turns back into -8.
    if (key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Card Editor\\Misc"),
                   KEY_READ | KEY_WRITE, true))
        key.mbSetDword(QStringLiteral("SnapSize"), DWORD(std::uint32_t(dialog.miValue)));
    mvRedrawAllViews();
}

void CFormwrightApp::mvOnHelpContents()
{
    // The topic of the control the properties bar shows; the card's own
    // topic when none.
    static const std::map<int, const char *> topics = {
        {1, "IconProp"},
        {2, "TextProp"},
        {3, "FrameProp"},
        {4, "EditboxProp"},
        {5, "ButtonProp"},
        {6, "RadioColumnProp"},
        {7, "ComboboxSimpleProp"},
        {8, "ComboboxDropdownProp"},
        {9, "ComboboxDroplistProp"},
        {10, "ListboxProp"},
        {11, "TabControlProp"},
        {13, "CheckboxProp"},
        {14, "DatePickerProp"},
        {15, "PropertySearchProp"},
        {16, "VariableTreeProp"},
    };
    QString topic;
    if (m_frame && m_frame->mpoPropertiesBar()) {
        CFormwrightView *view = m_frame->mpoActiveView();
        CardCtrl *ctrl = view ? view->mpoPropertiesCtrl() : nullptr;
        // No active view, no selected control and a type that is not in the table, such as 12, all
        // lead to the "_main_" topic.
        const auto it = ctrl ? topics.find(ctrl->mlType) : topics.end();
        topic = QString::fromLatin1(it == topics.end() ? "_main_" : it->second);
    }
    StrWnd::mbShowHelpOrTell(m_frame.get(), topic, QStringLiteral("Formwright"));
}

void CFormwrightApp::mvOnHistory()
{
    Db *db = mpoGetDb();
    // The database has to be open as well as present; otherwise the command does nothing.
    SpMgr *mgr = db && db->mbIsOpen() ? db->mpoGetSp() : nullptr;
    if (!mgr)
        return;
    QString dataSource;
    db->mbGetDataSourceName(dataSource);
    const QString viewFolder = goSettings().moGetShellRoot(dataSource);
    SpCard *cards = mgr->mpoGetSp<SpCard>();
    // The query allocates the items and this method owns them: they are released on the failure
    // path and again after the dialog has used them. CoTaskMemFree accepts null.
    ChroniclexItem *items = nullptr;
    long count = 0;
    // Without the card interface the code for a missing login takes the place of a result, so one
    // failure path serves both cases.
    const HRESULT hr = cards
        ? cards->mhGetCardHistory(items, count, SpStr(viewFolder), SpStr(tsText(191, "<Deleted folder>")), 0)
        : E_VONK_NOT_LOGGED_IN;
    if (FAILED(hr)) {
        CoTaskMemFree(items);
        DoMessageBox(ErrCode(hr).moGetText(), MB_OK);
        return;
    }
    long userId = 0;
    db->mbGetLoggedInUsersID(userId);
    // A missing history library shows nothing.
    const QString folderTitle = tsText(190, "Folder");
    hs::gbRunChroniclexDlg(tsText(188, "Card History"), items, count, tsText(189, "Card"), &folderTitle, QString(),
                           nullptr, mgr, m_frame.get(), userId, QStringLiteral("HistoryCards"));
    CoTaskMemFree(items);
}

void CFormwrightApp::mvOnVariables()
{
    // A page that offers its own "Variables..." button (the value pages,
    // and the tab page choosing its page by a variable) is not committed
    // first: what it holds may need the variable that is about to be made
    // (a new control bound to none is refused until it has one). The menu
    // does what that button does: the editor opens, and the page keeps its
    // edits and offers the vault's variables again. (The tab page's button
    // has the same id.)
    PropertiesBar *bar = m_frame ? m_frame->mpoPropertiesBar() : nullptr;
    PropVanilla *page = bar ? bar->mpoGetCurrentPage() : nullptr;
    auto *button = page ? findControlAs<QPushButton>(page, PropValue::IDC_VARIABLES) : nullptr;
    // isVisibleTo asks whether the button is shown within its page, whatever the state of the
    // windows around it.
    if (button && button->isVisibleTo(page) && button->isEnabled()) {
        // The page's button opens the editor, so the login is checked before the click. When the
        // check fails the command ends and does not go on to commit the page.
        if (mbVerifyLogin())
            button->click();
        return;
    }
    // The null view with noCommit false commits the page that is shown. If the page refuses, the
    // editor stays closed and the entry can be corrected.
    if (!mbShowControlProperties(nullptr, nullptr, false) || !mbVerifyLogin())
        return;
    VarLib::instance().mbEditVariables(m_frame.get(), QString());
}

namespace {
QString webHelpKey()
{
    return QStringLiteral("Software\\Tarnwick\\Tarnwick %1%2")
        .arg(QStringLiteral("2026"), QStringLiteral("\\User Interface\\Settings\\WebHelp"));
}
const QString kUseWebHelp = QStringLiteral("Use Web Help");
} // namespace

// Web help counts as on when the key cannot be opened, when no value is stored and when the value
// is not 0.
bool gbIsWebHelpOn()
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, webHelpKey(), KEY_READ | KEY_WRITE, true))
        return true;
    DWORD value = 1;
    return !key.mbGetDword(kUseWebHelp, value) || value != 0;
}

void CFormwrightApp::mvOnToggleWebHelp()
{
    // The state is read through the same defaults, so the first toggle on a system without a
    // stored value writes 0.
    const bool on = gbIsWebHelpOn();
    Registry key;
    if (key.mbOpen(HKEY_CURRENT_USER, webHelpKey(), KEY_READ | KEY_WRITE, true))
        key.mbSetDword(kUseWebHelp, on ? 0 : 1);
}

void CFormwrightApp::mvOnAbout()
{
    CAboutDlg dialog(m_frame.get());
    alertpane::prompter().runModal(dialog);
}

// --- batch installation ---

QString CFormwrightApp::moDefaultCardsFolder() const
{
    // A folder set on the object wins over the one beside the program.
    if (!m_defaultCards.isEmpty())
        return m_defaultCards;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Default Cards");
}

// Takes its arguments by position: card set, vault, user and password as tokens 2 to 5, then the
// options. gPlanStart chooses this mode only when those four are there, so the results of the
// first calls need no test. Success or failure ends up in m_exitCode as 0 or 1.
void CFormwrightApp::runSetup(const CommandLine &line)
{
    QString cardSet, vault, user, password, option, next, paramFile;
    line.mbGetArg(2, cardSet);
    line.mbGetArg(3, vault);
    line.mbGetArg(4, user);
    line.mbGetArg(5, password);
    // Options count only in this order: "/silent" alone, or "/paramfile:" and then "/silent". With
    // "/silent" first, a parameter file after it is not read. Silence is set here, before anything
    // that could show a message.
    if (line.mbGetArg(6, option)) {
        if (option.compare(QLatin1String("/silent"), Qt::CaseInsensitive) == 0) {
            mvSetSilent(true);
        } else if (option.startsWith(QLatin1String("/paramfile:"), Qt::CaseInsensitive)) {
            // 11 is the length of "/paramfile:", so "/paramfile:list.txt" leaves list.txt.
            paramFile = option.mid(11).trimmed();
            if (line.mbGetArg(7, next) && next.compare(QLatin1String("/silent"), Qt::CaseInsensitive) == 0)
                mvSetSilent(true);
        }
    }
    // "-" reads the password from standard input, so that it need not stand
    // on a command line others can read.
    if (password == QLatin1String("-")) {
        // One line is read; trimmed takes off the line end, and with it any blanks at both ends.
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            password = QString::fromLocal8Bit(in.readLine()).trimmed();
    }
    const HRESULT hr = mhSetup(vault, cardSet, user, password, paramFile);
    if (SUCCEEDED(hr)) {
        m_exitCode = 0;
        return;
    }
    QString text = tsText(119, "Error importning default file data cards.");
    // E_FAIL carries no detail worth a second line; any other code adds its own text.
    if (hr != E_FAIL)
        text += QStringLiteral("\n") + ErrCode(hr).moGetText();
    DoMessageBox(text, MB_OK);
    m_exitCode = 1;
}

// Opens the vault with the given login and installs either the cards listed in the parameter file
// or, without one, the default cards of the set. With a parameter file cardSet is not used. The
// database stays in gAppState also after a failure.
HRESULT CFormwrightApp::mhSetup(const QString &vault, const QString &cardSet, const QString &user,
                                const QString &password, const QString &paramFile)
{
    // mbLoadVaultData takes no arguments and finds the vault name and the database in gAppState,
    // so both have to be stored before it is called.
    gAppState().vaultName = vault;
    mbShowProgress = false;
    RefPtr<Db> db(new Db(QString(), false));
    gAppState().db = db;
    db->mvSetLogin(user);
    db->mvSetPassword(password);
    const HRESULT hr = db->mhOpen(132, vault, nullptr, nullptr, false);
    if (FAILED(hr))
        return hr;
    goSettings().mvSetApplicationDb(db.get());
    if (!mbLoadVaultData())
        return E_FAIL;
    if (paramFile.isEmpty())
        return mbInstallDefaultCards(cardSet) ? S_OK : E_FAIL;
    QFile file(paramFile);
    // A file that does not exist gives the Windows code 2, whose text runSetup can show; other
    // failures to open it give the plain E_FAIL.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return file.error() == QFileDevice::OpenError && !file.exists() ? HRESULT_FROM_WIN32(2) : E_FAIL;
    // The whole list is read before the first card is installed, so a read error leaves the vault
    // as it was.
    QStringList paths;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        paths.append(QString::fromUtf8(raw).left(259).trimmed());
    }
    if (file.error() != QFileDevice::NoError)
        return E_FAIL;
    // The first file that fails ends the run, and cards installed before it stay. No extensions
    // are passed, so a file older than version 8 installs nothing and still counts as done.
    for (const QString &path : paths)
        if (!mbInstallCard(1, path, QString()))
            return E_FAIL;
    return S_OK;
}

// Installs the set in the user's language and then fills the gaps from "gb". The shared installed
// list keeps the second pass from repeating extensions the first has covered. For the language
// "gb" itself one pass is enough.
bool CFormwrightApp::mbInstallDefaultCards(const QString &cardSet)
{
    const QString set = cardSet.toLower();
    const QString folder = moDefaultCardsFolder();
    const QString language = goSettings().moLanguage();
    QStringList installed;
    if (!mbInstallDefaultCardSet(language, installed, folder, set, 1))
        return false;
    if (language.compare(QLatin1String("gb"), Qt::CaseInsensitive) != 0
        && !mbInstallDefaultCardSet(QStringLiteral("gb"), installed, folder, set, 1))
        return false;
    return true;
}

// Goes by file names of the form set(extensions)_language.crd. For the set "std" and the language
// "gb", "std(doc_xls)_gb.crd" is installed for doc,xls. A set name of "all" fits any set; names of
// another form are passed over.
bool CFormwrightApp::mbInstallDefaultCardSet(const QString &language, QStringList &installed, const QString &folder,
                                             const QString &cardSet, long folderId)
{
    const QString suffix = QStringLiteral(")_") + language + QStringLiteral(".crd");
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!name.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const qsizetype open = name.indexOf(QLatin1Char('('));
        if (open < 0)
            continue;
        const QString set = name.left(open).toLower();
        if (set != cardSet && set != QLatin1String("all"))
            continue;
        const qsizetype close = name.indexOf(QLatin1Char(')'), open + 1);
        if (close < 0)
            continue;
        const QString extensionText = name.mid(open + 1, close - open - 1);
        // The whole text between the brackets is compared, so "doc" and "doc_xls" count as
        // different entries. For equal texts the first file found wins.
        if (installed.contains(extensionText))
            continue;
        installed.append(extensionText);
        QString list = extensionText;
        // The names separate extensions by underscores, while mbInstallCard splits its list at
        // commas.
        list.replace(QLatin1Char('_'), QLatin1Char(','));
        // The first card that cannot be installed ends the pass, and mbInstallDefaultCards then
        // fails too.
        if (!mbInstallCard(folderId, entry.absoluteFilePath(), list))
            return false;
    }
    return true;
}

// Installs the card files named on the line. Switches and files may be mixed in any order from
// token 2 on, as in "/V:Main /E:doc,xls /F:5 a.crd", and a repeated switch replaces the earlier
// one. Without a vault the user is asked for one.
void CFormwrightApp::runInstallCard(const CommandLine &line)
{
    QString vault, extensions, folderText;
    QStringList files;
    QString arg;
    for (int i = 2; line.mbGetArg(i, arg); ++i) {
        const QString head = arg.left(3);
        if (head.compare(QLatin1String("/V:"), Qt::CaseInsensitive) == 0)
            vault = arg.mid(3);
        else if (head.compare(QLatin1String("/E:"), Qt::CaseInsensitive) == 0)
            extensions = arg.mid(3);
        else if (head.compare(QLatin1String("/F:"), Qt::CaseInsensitive) == 0)
            folderText = arg.mid(3);
        else
            files.append(arg);
    }
    m_exitCode = 0;
    if (files.isEmpty())
        return;
    long folderId = 1;
    qsizetype digits = 0;
    while (digits < folderText.size() && folderText[digits].isDigit())
        ++digits;
    // Only the leading digits count, so "12abc" gives 12. Taking at most nine of them keeps the
    // number within a 32-bit long.
    const long number = folderText.left(std::min<qsizetype>(digits, 9)).toLong();
    // A missing number and the values 0 to 2 leave the folder at 1.
    if (number > 2)
        folderId = number;
    if (vault.isEmpty())
        vault = moSelectVault();
    if (vault.isEmpty())
        return;
    for (int i = 0; i < files.size(); ++i) {
        if (mbInstallCardFile(files[i], vault, extensions, folderId))
            continue;
        // Cancel is offered only while further files are waiting; after the last one there is
        // nothing left to call off.
        const bool more = i + 1 < files.size();
        const QString text = TSS_internal(5, QStringLiteral("TS"), QStringLiteral("Quenlow"),
                                          QStringLiteral("Could not install card(s)."))
            + QStringLiteral("\n(") + files[i] + QLatin1Char(')');
        if (DoMessageBox(text, (more ? MB_OKCANCEL : MB_OK) | MB_ICONWARNING) == IDCANCEL)
            break;
    }
}

// Makes and opens a database object for each file, which replaces the one in gAppState. It is
// stored there before it is opened, because mbLoadVaultData looks for it there.
bool CFormwrightApp::mbInstallCardFile(const QString &path, const QString &vault, const QString &extensions,
                                       long folderId)
{
    gAppState().vaultName = vault;
    RefPtr<Db> db(new Db(vault, false));
    gAppState().db = db;
    goSettings().mvSetApplicationDb(db.get());
    if (!db->mbOpen(vault, true, true, true))
        return false;
    if (!mbLoadVaultData())
        return false;
    return mbInstallCard(folderId, path, extensions);
}

// Reads a card file and saves it as a card of the vault. False means that the file could not be
// read. Files from version 8 on bring their own name, type and extensions, and the extensions
// argument is then ignored; for older ones the name is the file name and the rest comes from the
// argument.
bool CFormwrightApp::mbInstallCard(long folderId, const QString &path, const QString &extensions)
{
    // Without a separator lastIndexOf gives -1, and the cut at 0 keeps the whole text.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A single dot in place of the extensions marks a folder card; this counts only for files
    // older than version 8.
    const bool folderCard = extensions == QLatin1String(".");
    CardDesignDoc doc;
    if (!doc.OnOpenDocument(path))
        return false;
    QStringList list;
    CardType type = CardType_File;
    if (doc.miSourceFileVersion >= 8) {
        list = doc.moGetExtensionList();
        type = doc.moCard().meGetType();
        name = doc.moCard().moGetName();
    } else {
        // Empty pieces are skipped: "doc,,xls" gives doc and xls.
        for (const QString &piece : extensions.split(QLatin1Char(','), Qt::SkipEmptyParts))
            list.append(piece);
        if (list.isEmpty())
            return true; // nothing to install it for
        type = folderCard ? CardType_Folder : CardType_File;
    }
    // Only file, folder and item cards go into the requested folder; every other type goes into
    // folder 2.
    const long folder = type == CardType_File || type == CardType_Folder || type == CardType_Item ? folderId : 2;
    // A failing save reports itself and does not fail the installation.
    doc.mbSaveCard(name, type, list, ProjectID(folder));
    return true;
}
