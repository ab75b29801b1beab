#include "admin/helmsteadapp.h"
#include "admin/appservices.h"

#include "admin/autologin.h"
#include "admin/batchfiles.h"
#include "admin/batchservices.h"
#include "admin/commandline.h"
#include "admin/mainwindow.h"
#include "admin/refreshmsgs.h"
#include "admin/work/workmanager.h"
#include "shared/adminbase/workstatus.h"

#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/logreporter.h"
#include "shared/ui/pasteguard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>

namespace {

// The start-up's operating-system check always passes: every system this
// program builds and runs on is supported, so no version is refused.
HRESULT checkOperatingSystem() { return S_OK; }

} // namespace

HelmsteadApp::HelmsteadApp(const QStringList &arguments, const QString &programPath)
    : m_services(std::make_unique<AppServices>(m_moduleMgr, [this] { return mpoMainFrame(); }))
    , m_moduleMgr(programPath)
    , m_arguments(arguments)
{
    m_moduleMgr.mvSetServices(m_services.get());
    hs::setAdminServices(m_services.get());
}

HelmsteadApp::~HelmsteadApp()
{
    hs::ui::removeLogFailureReporter();
    // The work manager stops its threads before anything they may use goes.
    m_workManager.reset();
    m_workCallback.reset();
    m_mainWindow.reset();
    for (AdminNode *node : std::as_const(m_pendingNodes))
        node->mlRelease();
    m_pendingNodes.clear();
    if (hs::adminServices() == m_services.get())
        hs::setAdminServices(nullptr);
}

namespace {

QString answerName(int answer)
{
    switch (answer) {
    case IDOK:
        return QStringLiteral("OK");
    case IDCANCEL:
        return QStringLiteral("Cancel");
    case IDYES:
        return QStringLiteral("Yes");
    case IDNO:
        return QStringLiteral("No");
    default:
        return QString::number(answer);
    }
}

// What a run without anybody to answer was asked, on standard error: the
// text of each box with the answer it got, and each file dialog it could
// not show. Dialogs run modally (a wait, a login) are not told: a wait ends
// by itself, and a login that could not be answered fails the run with its
// result.
void reportUnattendedPrompt(const alertpane::PromptRecord &r)
{
    using Kind = alertpane::PromptRecord::Kind;
    QString line;
    switch (r.kind) {
    case Kind::Message:
    case Kind::Custom:
        line = r.text;
        if (r.answer != IDOK)
            line += QStringLiteral("\n(answered %1: nobody can answer in a batch run)").arg(answerName(r.answer));
        break;
    case Kind::Modal:
        return;
    default:
        line =
            QStringLiteral("The file dialog \"%1\" was cancelled: nobody can answer it in a batch run.").arg(r.caption);
        break;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// True when no box the program shows can be seen: the window system is
// one that draws nowhere (offscreen, minimal), so nobody can answer.
bool noScreenToAnswer()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

void HelmsteadApp::mvSetUnattended()
{
    m_unattended = true;
    // Boxes with only OK are answered OK, every question Cancel (or No): an
    // import asked something it cannot settle from its options stops, and
    // the run ends with that result. Each prompt is told on standard error.
    alertpane::prompter().setUnattended(alertpane::Prompter::okOnlyPolicy());
    alertpane::prompter().setUnattendedReport(reportUnattendedPrompt);
}

int HelmsteadApp::miDoMessageBox(const QString &text, std::uint32_t type)
{
    if (m_unattended)
        return (type & 0x7) == 0 ? IDOK : IDCANCEL;
    return alertpane::prompter().messageBox(text, type);
}

bool HelmsteadApp::mbInitInstance()
{
    // Failures of the local log are shown to the user, not only on standard
    // error.
    hs::ui::installLogFailureReporter();
    // A paste from a clipboard whose owner has gone must not end the program.
    hs::ui::installPasteGuard();
    StrWnd::mvInstallHelpKey();
    // 1. Operating system.
    if (const HRESULT hr = checkOperatingSystem(); FAILED(hr)) {
        miDoMessageBox(ErrCode(hr).moGetText(), MB_OK);
        m_exitResult = hr;
        m_endAtOnce = true;
        return false;
    }
    // 2. Stale refresh records.
    gvRemoveStaleRefreshMsgs();
    // 3-7. Controls, containers and the framework's registry root need
    // nothing here: settings are read through the registry store directly.
    // 8-9. Translated strings in the user's language.
    SettingsLight settings;
    const QString language = settings.moGetLanguage();
    const QString languageFolder = settings.moGetPath(4);
    QString baseName = QFileInfo(m_moduleMgr.moListFilePath()).fileName();
    baseName = baseName.left(baseName.indexOf(QLatin1Char('.')));
    gvInitStrDll(QStringLiteral("TARNWICK"), QStringLiteral("TARNWICK ZEF"), language, languageFolder, baseName);
    // 10. Application title: the caption of the program's boxes. It is not
    // made the display name, which the desktop appends to every window
    // title, so that the main window's title would name the program twice.
    alertpane::setDefaultCaption(
        TSS_internal(22, QStringLiteral("TS"), QString(), goGetProductName() + QStringLiteral(" Administration")));
    // 11. The framework's register and unregister switches.
    const HelmsteadCommandLine cmd(m_arguments);
    if (cmd.meShell() == HelmsteadCommandLine::Shell::Register) {
        m_moduleMgr.mvLoad(ModuleMgr::rmRegister);
        return false;
    }
    if (cmd.meShell() == HelmsteadCommandLine::Shell::Unregister) {
        m_moduleMgr.mvLoad(ModuleMgr::rmRemove);
        return false;
    }
    // 12. Modules, with the file types registered for the user at every start.
    m_moduleMgr.mvLoad(ModuleMgr::rmRegister);
    // 13-14. The main window, hidden for now.
    if (!mbCreateMainFrame())
        return false;
    // The work monitor opens as a node view of the main frame over the
    // application's work manager.
    mpoMainFrame()->mvSetWorkAccess({[this] { return mpoGetWorkManager(); },
                                     [this] {
                                         if (!m_workCallback)
                                             m_workCallback = std::make_shared<MsgWorkNotifyCallback>();
                                         return m_workCallback;
                                     }});
    // 15. Batch switches end the program with their result.
    if (mbRunBatch(cmd))
        return false;
    // 16. Show the main window.
    m_mainWindow->show();
    // 17. The interactive switches; the file argument follows with the
    // main frame.
    mvRunInteractiveSwitches(cmd);
    return true;
}

bool HelmsteadApp::mbRunBatch(const HelmsteadCommandLine &cmd)
{
    QString a2, a3, a4, a5;
    // "/install" with vault, user, password and export file, optionally
    // "/replace" (objects the vault holds are replaced without asking).
    // Message boxes are shown as usual where a screen shows them; a run
    // without one (offscreen, no display) never waits for an answer nobody
    // can give: it runs unattended, and a question its options do not settle
    // ends it with its result and the question on standard error.
    if (cmd.mbIsArg(1, QStringLiteral("/install")) && cmd.mbGetArg(2, a2) && cmd.mbGetArg(3, a3) && cmd.mbGetArg(4, a4)
        && cmd.mbGetArg(5, a5)) {
        if (noScreenToAnswer())
            mvSetUnattended();
        const int mode = cmd.mbIsArg(6, QStringLiteral("/replace")) ? kImportReplace : kImportNormal;
        QString password;
        const HRESULT hr = ghResolvePassword(a4, password);
        m_exitResult = FAILED(hr) ? hr : mhInstall(a2, a3, password, HelmsteadCommandLine::trimQuotes(a5), mode);
        return true;
    }
    // "/install" with a vault description file and a set-up file: unattended.
    if (cmd.mbIsArg(1, QStringLiteral("/install")) && cmd.mbGetArg(2, a2) && cmd.mbGetArg(3, a3)) {
        const int mode = cmd.mbIsArg(4, QStringLiteral("/replace")) ? kImportReplace : kImportNormal;
        m_exitResult =
            mhInstallFromFiles(HelmsteadCommandLine::trimQuotes(a2), HelmsteadCommandLine::trimQuotes(a3), mode);
        return true;
    }
    if (cmd.mbIsArg(1, QStringLiteral("/vonk_install_default_data"))) {
        if (cmd.mbGetArg(2, a2) && cmd.mbGetArg(3, a3))
            m_exitResult =
                mhInstallDefaultData(HelmsteadCommandLine::trimQuotes(a2), HelmsteadCommandLine::trimQuotes(a3));
        return true;
    }
    if (cmd.mbIsArg(1, QStringLiteral("/replaceaddin"))) {
        if (noScreenToAnswer())
            mvSetUnattended();
        if (cmd.mbGetArg(2, a2) && cmd.mbGetArg(3, a3) && cmd.mbGetArg(4, a4))
            m_exitResult = mhReplaceAddIn(HelmsteadCommandLine::trimQuotes(a2), HelmsteadCommandLine::trimQuotes(a3),
                                          HelmsteadCommandLine::trimQuotes(a4));
        return true;
    }
    return false;
}

void HelmsteadApp::mvRunInteractiveSwitches(const HelmsteadCommandLine &cmd)
{
    QString vault, user, password;
    if (cmd.meShell() == HelmsteadCommandLine::Shell::OpenFile) {
        if (MainFrame *frame = mpoMainFrame())
            frame->mvOpenCommandLineFile(cmd.moFile());
        return;
    }
    if (cmd.mbIsArg(1, QStringLiteral("/vault"))) {
        if (m_batch && cmd.mbGetArg(2, vault) && cmd.mbGetArg(3, user) && cmd.mbGetArg(4, password)) {
            QString resolved;
            if (SUCCEEDED(ghResolvePassword(password, resolved))) {
                if (VaultInfo *info = m_batch->mpoShowVault(vault, user, resolved, nullptr))
                    info->Release();
            }
        }
        return;
    }
    if (cmd.mbIsArg(1, QStringLiteral("/AutoLogin"))) {
        if (m_batch && cmd.mbGetArg(2, vault) && gbGetAutoLogin(vault, user, password)) {
            if (VaultInfo *info = m_batch->mpoShowVault(vault, user, password, nullptr))
                info->Release();
        }
    }
}

HRESULT HelmsteadApp::mhInstall(const QString &vault, const QString &user, const QString &password,
                                const QString &exportFile, int mode)
{
    if (!m_batch)
        return E_NOTIMPL;
    // A vault this computer does not know and an archive server that could
    // not be reached are told apart from a refused login.
    HRESULT failure = E_VONK_LOGIN_FAILED;
    VaultInfo *info = m_batch->mpoShowVault(vault, user, password, &failure);
    if (!info) {
        // Only the tree was asked, not the archive server: the result's
        // words say so.
        if (failure == E_FVC_VAULT_DOESNT_EXIST) {
            m_failureWordsFor = failure;
            m_failureWords = hs::format(QStringLiteral("The vault '%s' is not known to this computer."), vault);
        }
        return failure;
    }
    const HRESULT result = mhImportExportFile(*info, exportFile, mode);
    info->Release();
    return result;
}

HRESULT HelmsteadApp::mhImportExportFile(VaultInfo &vault, const QString &exportFile, int mode)
{
    // A file that is not there, cannot be read or is empty fails the
    // import instead of counting as "nothing to import".
    QFile file(exportFile);
    if (exportFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        // The message names the file (told on standard error where no
        // screen shows it).
        alertpane::prompter().messageBox(
            hs::format(QStringLiteral("The export file '%s' was not found or cannot be read."), exportFile),
            MB_OK | MB_ICONERROR);
        return E_VONK_FILE_NOT_FOUND;
    }
    if (file.size() == 0) {
        alertpane::prompter().messageBox(hs::format(QStringLiteral("The export file '%s' is empty."), exportFile),
                                         MB_OK | MB_ICONERROR);
        return E_VONK_INVALID_FILE;
    }
    file.close();
    if (!m_batch)
        return E_NOTIMPL;
    const HRESULT rc = m_batch->mhImportObjectFile(vault, exportFile, mode);
    if (rc == S_FALSE)
        return E_VONK_INVALID_FILE;
    if (FAILED(rc))
        return rc == E_VONK_CANCELLED_BY_USER ? rc : E_VONK_INVALID_FILE;
    return S_OK;
}

HRESULT HelmsteadApp::mhReplaceAddIn(const QString &exportFile, const QString &package, const QString &secondExportFile)
{
    const auto hasExtension = [](const QString &path, const QString &extension) {
        return hs::equalsNoCase(hs::fileExtension(path), extension);
    };
    if (!hasExtension(exportFile, QStringLiteral("vxp")) || !hasExtension(secondExportFile, QStringLiteral("vxp"))
        || !hasExtension(package, QStringLiteral("vaf")))
        return E_INVALIDARG;
    if (!m_batch)
        return E_NOTIMPL;
    return m_batch->mhReplaceAddInItem(exportFile, package, secondExportFile);
}

HRESULT HelmsteadApp::mhReadBatchFiles(const QString &vaultFile, const QString &setupFile, VaultInfo &vault,
                                       SetupData &setup)
{
    // Both files are read (and deleted) even when the first is bad.
    const HRESULT readVault = ghReadVaultInfo(vaultFile, vault);
    const HRESULT readSetup = ghReadSetupData(setupFile, setup);
    if (FAILED(readVault))
        return readVault;
    if (FAILED(readSetup))
        return readSetup;
    vault.m_unattendedLogin = true;
    mvSetUnattended();
    return S_OK;
}

HRESULT HelmsteadApp::mhInstallFromFiles(const QString &vaultFile, const QString &setupFile, int mode)
{
    RefPtr<VaultInfo> vault(new VaultInfo);
    SetupData setup;
    if (const HRESULT read = mhReadBatchFiles(vaultFile, setupFile, *vault, setup); FAILED(read))
        return read;
    const QString exportFile = setup.files.isEmpty() ? QString() : setup.files.first();
    return mhInstall(vault->m_vaultName, vault->m_userName, vault->m_userPassword, exportFile, mode);
}

HRESULT HelmsteadApp::mhInstallDefaultData(const QString &vaultFile, const QString &setupFile)
{
    RefPtr<VaultInfo> vault(new VaultInfo);
    SetupData setup;
    if (const HRESULT read = mhReadBatchFiles(vaultFile, setupFile, *vault, setup); FAILED(read))
        return read;
    return mhSetupVault(*vault, setup);
}

HRESULT HelmsteadApp::mhSetupVault(VaultInfo &vault, const SetupData &setup)
{
    HRESULT result = m_moduleMgr.mhSetupVault(vault, setup);
    if (SUCCEEDED(result)) {
        // Nothing the set-up opens goes into the recently used list.
        MainFrame *frame = mpoMainFrame();
        m_recentFilesEnabled = false;
        if (frame)
            frame->recentItems().setEnabled(false);
        result = mhImportSetupFiles(vault, setup);
        m_recentFilesEnabled = true;
        if (frame)
            frame->recentItems().setEnabled(true);
    }
    return result;
}

HRESULT HelmsteadApp::mhImportSetupFiles(VaultInfo &vault, const SetupData &setup)
{
    for (const QString &path : setup.files) {
        const qsizetype point = path.lastIndexOf(QLatin1Char('.'));
        if (point < 0 || !hs::equalsNoCase(path.mid(point), QStringLiteral(".vxp")))
            continue;
        const HRESULT rc = mhImportExportFile(vault, path, kImportReplace);
        if (FAILED(rc))
            return rc;
    }
    return S_OK;
}

QString HelmsteadApp::moExitReport() const
{
    const ErrCode code(m_exitResult);
    if (m_failureWords.isEmpty() || m_failureWordsFor != m_exitResult)
        return code.moGetReport();
    return hs::format(QStringLiteral("0x%08X %s: %s"), unsigned(std::uint32_t(m_exitResult)), code.moGetName(),
                      m_failureWords);
}

int HelmsteadApp::miExitInstance(int frameworkCode) { return FAILED(m_exitResult) ? int(m_exitResult) : frameworkCode; }

WorkManager *HelmsteadApp::mpoGetWorkManager()
{
    if (m_workManager)
        return m_workManager.get();
    try {
        if (!m_workCallback)
            m_workCallback = std::make_shared<MsgWorkNotifyCallback>();
        m_workManager = std::make_unique<WorkManager>(m_workCallback);
    } catch (const std::bad_alloc &) {
        m_workManager.reset();
    }
    if (!m_workManager) {
        miDoMessageBox(QStringLiteral("Could not create a new work manager! Out of memory?"), MB_OK | MB_ICONERROR);
        return nullptr;
    }
    return m_workManager.get();
}

bool HelmsteadApp::mbQueueWork(std::shared_ptr<WorkItem> item)
{
    WorkManager *manager = mpoGetWorkManager();
    if (!manager)
        return false;
    return manager->mbQueueWork(std::move(item), nullptr, 0);
}

int HelmsteadApp::miCountActiveWork()
{
    if (!m_workManager)
        return 0;
    std::vector<std::int32_t> ids;
    m_workManager->mvGetOrderIds(Work::kActiveMask, ids);
    return int(ids.size());
}

bool HelmsteadApp::mbStopWork()
{
    if (miCountActiveWork() != 0)
        return false;
    m_workManager.reset();
    return true;
}

bool HelmsteadApp::mbOnWorkCompleted(std::int32_t orderId)
{
    return m_workManager && SUCCEEDED(m_workManager->mhOnCompleted(orderId, 0));
}

void HelmsteadApp::mvSubscribeWork(QObject *window, std::uint32_t message, std::uint32_t oldStateMask,
                                   std::uint32_t newStateMask)
{
    if (!m_workCallback)
        m_workCallback = std::make_shared<MsgWorkNotifyCallback>();
    m_workCallback->mvSubscribe(window, message, oldStateMask, newStateMask);
}

void HelmsteadApp::mvUnsubscribeWork(QObject *window)
{
    if (m_workCallback)
        m_workCallback->mvUnsubscribe(window);
}
