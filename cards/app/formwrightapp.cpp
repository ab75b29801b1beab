#include "cards/app/formwrightapp.h"

#include "cards/app/mainframe.h"
#include "cards/design/cardsurface.h"
#include "cards/design/formview.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/serialnumberlib.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/infra/comerrors.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/ovdesktop.h"
#include "shared/ui/waitcursor.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMdiArea>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

CFormwrightApp *gApp = nullptr;

QString ts(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QString(), QString::fromUtf8(english));
}

QString formwrightKey() { return hs::productRootKey() + QStringLiteral("\\Formwright"); }

// Dialog 137: the vault to log in to, when several are registered.
class SelectFileVaultDlg : public QDialog
{
public:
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

CFormwrightApp::CFormwrightApp()
{
    gApp = this;
    LOGFONTW font;
    const QString face = QApplication::font().family().left(LF_FACESIZE - 1);
    for (qsizetype i = 0; i < face.size(); ++i)
        font.lfFaceName[i] = face[i].unicode();
    font.lfHeight = -qMax(1, QApplication::font().pixelSize() > 0 ? QApplication::font().pixelSize() : 11);
    font.lfWeight = 400;
    gvSetDefaultCtrlFont(font, 0);
}

CFormwrightApp::~CFormwrightApp()
{
    m_frame.reset();
    VarLib::instance().mbInit(nullptr, QString());
    SerialNumberLib::instance().mbLoad(nullptr);
    goSettings().mvSetApplicationDb(nullptr);
    gAppState().db = RefPtr<Db>();
    gAppState().vaultName.clear();
    gAppState().guiMode = false;
    if (m_silent)
        keelcraft::setSilent(false);
    if (gApp == this)
        gApp = nullptr;
}

CFormwrightApp *CFormwrightApp::instance() { return gApp; }

void CFormwrightApp::mvSetSilent(bool silent)
{
    if (m_silent == silent)
        return;
    m_silent = silent;
    keelcraft::setSilent(silent);
}

int CFormwrightApp::DoMessageBox(const QString &text, std::uint32_t type, std::uint32_t)
{
    if (m_silent)
        return keelcraft::silentAnswer(type);
    return giMsg(text, type);
}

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
    const int magnitude = int(std::clamp<std::int64_t>(v < 0 ? -v : v, 1, kMaxSnap));
    return v < 0 ? -magnitude : magnitude;
}

bool CFormwrightApp::sbReadWebDataCards()
{
    DWORD value = 0;
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, formwrightKey(), KEY_READ, false)
        || !key.mbGetDword(QStringLiteral("EnableWebDataCards"), value))
        return true;
    return value != 0;
}

bool CFormwrightApp::InitInstance(const CommandLine &line)
{
    const StartPlan plan = gPlanStart(line);
    m_mode = plan.mode;
    m_exitCode = 0;
    if (plan.mode == RunMode::Setup || plan.mode == RunMode::Install) {
        // The batch installation of cards is not part of this program yet.
        DoMessageBox(QStringLiteral("Installing cards from the command line is not available."),
                     MB_OK | MB_ICONWARNING);
        m_exitCode = 1;
        return false;
    }
    gAppState().snapSize = siReadSnapSize();
    if (plan.mode == RunMode::Serial)
        gAppState().vaultName = plan.vault;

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

    QString vault = plan.vault;
    if (plan.mode != RunMode::SetupNoVault) {
        if (plan.selectVault)
            vault = moSelectVault();
        if (vault.isEmpty()) {
            m_frame.reset();
            return false;
        }
        gAppState().vaultName = vault;
        if ((plan.mode == RunMode::Normal || plan.mode == RunMode::CardFile) && !mbLogin()) {
            m_frame.reset();
            return false;
        }
        // A normal start without a file argument opens a new untitled card.
        if (plan.mode == RunMode::Normal && plan.newUntitled)
            mvNewCard(QString(), 0);
    }

    m_frame->mvFitToScreen();
    m_frame->show();
    {
        WaitCursor wait;
        m_frame->statusBar()->showMessage(ts(87, "Loading data..."));
        if (!gAppState().vaultName.isEmpty())
            mbLogin();
        m_frame->statusBar()->showMessage(QStringLiteral("Ready"));
        if (mpoGetDb()) {
            if (plan.mode == RunMode::NewCard)
                mvNewCard(plan.cardName, plan.cardType);
            else if (plan.mode == RunMode::EditCard)
                mvOpenCard(plan.cardId, 2);
            else if (plan.mode == RunMode::CardFile)
                mvOpenCardFile(plan.cardFile);
        }
        m_frame->mvRegisterInstance();
        if (m_recent.mbLoad(gAppState().vaultName))
            mvRefreshStartPage();
    }
    return true;
}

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
    gAppState().db = db;
    goSettings().mvSetApplicationDb(db.get());
    bool ok = true;
    m_varLibBound = VarLib::instance().mbInit(db.get(), vault);
    if (!m_varLibBound) {
        DoMessageBox(hs::format(ts(9, "Error reading variables from database \"%s\"."), vault), MB_OK);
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

bool CFormwrightApp::mbLoadVaultData()
{
    Db *db = mpoGetDb();
    const QString vault = gAppState().vaultName;
    m_varLibBound = db && VarLib::instance().mbInit(db, vault);
    if (!m_varLibBound) {
        DoMessageBox(hs::format(ts(9, "Error reading variables from database \"%s\"."), vault), MB_OK);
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

bool CFormwrightApp::mbVerifyLogin()
{
    Db *db = mpoGetDb();
    if (!db || goSettings().mhVerifyLogin(db, 4, m_frame.get(), nullptr, nullptr, nullptr, false) != S_OK)
        return false;
    return m_varLibBound || mbLoadVaultData();
}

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

QString CFormwrightApp::moSelectVault()
{
    QStringList names;
    goSettings().mbGetDbNames(names);
    if (names.isEmpty()) {
        DoMessageBox(ts(115,
                        "You don't have any file vaults installed. Having a file vault is\nnecessary in order to "
                        "run this program."),
                     MB_OK);
        return QString();
    }
    if (names.size() == 1)
        return names.first();
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    SelectFileVaultDlg dialog(names, m_frame.get());
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted)
        return QString();
    return dialog.chosen();
}

void CFormwrightApp::forgetRecent(const MruRow &row)
{
    if (!m_recent.mbLoad(gAppState().vaultName))
        return;
    if (m_recent.mbRemove(row))
        m_recent.mbSave();
    mvRefreshStartPage();
}

void CFormwrightApp::mvOpenCard(long cardId, long folderId)
{
    if (!m_frame)
        return;
    for (CChildFrame *frame : m_frame->moCardFrames()) {
        CFormwrightDoc *doc = frame->mpoGetDocument();
        if (!doc->mbHasCardID(cardId))
            continue;
        m_frame->mdiArea()->setActiveSubWindow(frame);
        mvAddToRecentCards(cardId, doc->moCard().moGetProjectID().mlGet(), doc->moCard().moGetName());
        return;
    }
    auto doc = std::make_unique<CardDesignDoc>();
    if (!doc->mbLoadCard(mpoGetDb(), cardId)) {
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

void CFormwrightApp::mvOpenCardFile(const QString &path)
{
    // Card files are read by the card-file reader, which this program does
    // not have yet: the file is reported and its recent entry goes.
    DoMessageBox(hs::format(QStringLiteral("The card file \"%s\" cannot be opened."), path), MB_OK | MB_ICONWARNING);
    MruRow row;
    row.name = path;
    forgetRecent(row);
}

void CFormwrightApp::mvNewCard(const QString &name, int cardType)
{
    if (!m_frame)
        return;
    auto doc = std::make_unique<CardDesignDoc>();
    if (!doc->mbInitNewCard(name, CardType(cardType)))
        return;
    mbLoadVaultData();
    CChildFrame *frame = m_frame->mpoAddCardFrame(doc.release());
    // An untitled card is "Card Editor1", "Card Editor2", ...
    if (name.isEmpty())
        frame->setWindowTitle(ts(76, "Card Editor") + QString::number(++m_untitled));
    frame->mvInitialUpdate();
}

void CFormwrightApp::mvAddToRecentCards(long cardId, long folderId, const QString &name)
{
    if (!m_recent.mbLoad(gAppState().vaultName))
        return;
    MruRow row;
    row.cardId = std::int32_t(cardId);
    row.folderId = std::int32_t(folderId);
    row.name = name;
    row.time = QDateTime::currentSecsSinceEpoch();
    m_recent.mbRemove(row);
    // Newest last, also when the clock stands still between two calls.
    if (!m_recent.rows().empty())
        row.time = std::max(row.time, m_recent.rows().back().time);
    m_recent.mvInsert(row);
    m_recent.mbSave();
    mvRefreshStartPage();
}

void CFormwrightApp::mvOnOpenRecentCard(int commandId)
{
    if (gAppState().vaultName.isEmpty() || !mbVerifyLogin())
        return;
    const std::vector<MruRow> newest = m_recent.moNewest(MruRowList::kLastCommand - MruRowList::kFirstCommand + 1);
    const int index = commandId - MruRowList::kFirstCommand;
    if (index < 0 || index >= int(newest.size()))
        return;
    const MruRow row = newest[size_t(index)];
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

void CFormwrightApp::mvOnFileMenuPopup(QMenu *menu)
{
    if (!m_recent.mbLoad(gAppState().vaultName))
        return;
    m_recent.mvFillMenu(menu);
    mvRefreshStartPage();
}

void CFormwrightApp::mvRefreshStartPage()
{
    if (m_frame)
        m_frame->mvFillStartPage();
}

bool CFormwrightApp::mbShowControlProperties(void *, void **previous, bool)
{
    // The properties bar docks here with the card design; until then no
    // page refuses.
    if (previous)
        *previous = nullptr;
    return true;
}

void CFormwrightApp::mvGetDefaultFont(LOGFONTW &font, COLORREF &colour) const { gvGetDefaultCtrlFont(font, colour); }

void CFormwrightApp::mvSetDefaultFont(const LOGFONTW &font, COLORREF colour) { gvSetDefaultCtrlFont(font, colour); }
