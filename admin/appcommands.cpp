/*
 * Carries out the program's general commands and opens files given to it. mbOnCommand maps a
 * command id to help, the client log, the feedback form or the export-file support, while the open
 * methods choose between the module manager and the export-file support by asking the modules and
 * looking at the extension. The hooks for messages and the feedback library path always have a
 * default and are called unchecked; activateNodeView, the module manager and the export-file
 * support may be absent and are tested before use.
 */
#include "admin/appcommands.h"

#include "admin/exportfilesupport.h"
#include "admin/modulemgr.h"

#include "shared/adminbase/plugin.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLibrary>
#include <QUrl>

namespace {

QString webHelpKey()
{
    // The second argument brings its own leading separator, so the year is followed directly by
    // "\User Interface".
    return QStringLiteral("Software\\Tarnwick\\Tarnwick %1%2")
        .arg(QStringLiteral("2026"), QStringLiteral("\\User Interface\\Settings\\WebHelp"));
}

const QString kUseWebHelpValue = QStringLiteral("Use Web Help");

AppCommands::Hooks withDefaults(AppCommands::Hooks hooks)
{
    if (!hooks.message)
        hooks.message = [](const QString &text, unsigned type) { alertpane::prompter().messageBox(text, type); };
    if (!hooks.feedbackLibraryPath)
        hooks.feedbackLibraryPath = [] {
            SettingsLight settings;
            const QString folder = hs::withoutTrailingSeparator(settings.moGetPath(5));
            // Stays empty without a folder; otherwise the result would be "/Alertpane.so" in the
            // root directory. miLaunchFeedback treats an empty path as a failed load.
            return folder.isEmpty() ? QString() : folder + QStringLiteral("/Alertpane.so");
        };
    return hooks;
}

bool isExportFile(const QString &path) { return path.endsWith(QLatin1String(".vxp"), Qt::CaseInsensitive); }

} // namespace

// Web help counts as on when the key or the value cannot be read; a stored value other than 0 also
// means on.
bool gbUseWebHelp()
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, webHelpKey(), hs::kUserKeyAccess, true))
        return true;
    DWORD value = 0;
    if (!key.mbGetDword(kUseWebHelpValue, value))
        return true;
    return value != 0;
}

// Since a missing value reads as on, the first toggle writes 0. If the key cannot be opened, the
// setting stays as it was.
void gvToggleUseWebHelp()
{
    const bool use = gbUseWebHelp();
    Registry key;
    if (key.mbOpen(HKEY_CURRENT_USER, webHelpKey(), hs::kUserKeyAccess, true))
        key.mbSetDword(kUseWebHelpValue, use ? 0 : 1);
}

QString goGuideTopic(int command)
{
    if (command == hs::appcmd::kAdministrationGuide)
        return QStringLiteral("AdministrationGuide");
    if (command == hs::appcmd::kReplicationGuide)
        return QStringLiteral("ReplicationGuide");
    // An empty topic makes mvOpenGuide do nothing.
    return QString();
}

// Corrects the caller's path in place, then classifies it. Modules are compared from the first dot
// of the file name, which allows compound extensions, and export files from the last one.
// "my.data.vxp" is tried as ".data.vxp" against the modules and, without a match there, is an
// export file through ".vxp".
ImportKind geClassifyImportFile(QString &path, const QStringList &moduleExtensions)
{
    // A file picked in a drive root comes back with a doubled separator.
    path.replace(QStringLiteral(":\\\\"), QStringLiteral(":\\"));
    // Without a separator this is -1, so the search for the first dot starts at index 0.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype firstDot = path.indexOf(QLatin1Char('.'), slash + 1);
    if (firstDot >= 0) {
        const QString candidate = path.mid(firstDot).toLower();
        for (const QString &ext : moduleExtensions) {
            if (ext.compare(candidate, Qt::CaseInsensitive) == 0)
                return ImportKind::ModuleFile;
        }
    }
    const qsizetype lastDot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last separator belongs to a folder: "dir.vxp/file" is unsupported.
    if (lastDot > slash && path.mid(lastDot).compare(QLatin1String(".vxp"), Qt::CaseInsensitive) == 0)
        return ImportKind::ExportFile;
    return ImportKind::Unsupported;
}

AppCommands::AppCommands(ModuleMgr *modules, Hooks hooks) : m_modules(modules), m_hooks(withDefaults(std::move(hooks)))
{}

AppCommands::~AppCommands() = default;

// True means the id is known here, not that something happened: an import without export-file
// support, or a failed feedback launch, still returns true.
bool AppCommands::mbOnCommand(int command, QWidget *mainWindow)
{
    switch (command) {
    case hs::appcmd::kAdministrationGuide:
    case hs::appcmd::kReplicationGuide:
        mvOpenGuide(command);
        return true;
    case hs::appcmd::kHelp:
        mvShowHelp();
        return true;
    case hs::appcmd::kUseWebHelp:
        gvToggleUseWebHelp();
        return true;
    case hs::appcmd::kClientLog:
        mvShowClientLog();
        return true;
    case hs::appcmd::kFeedback:
        miLaunchFeedback(mainWindow);
        return true;
    case hs::appcmd::kFileNew:
        return true; // nothing
    case hs::appcmd::kImport:
        if (m_exportFiles)
            m_exportFiles->mvImport(mainWindow);
        return true;
    case hs::appcmd::kNewExportFile:
        if (m_exportFiles)
            m_exportFiles->mbNewExportFile();
        return true;
    default:
        return false;
    }
}

void AppCommands::mvOpenGuide(int command)
{
    // The guides are pages of the program's help, opened as help is.
    const QString topic = goGuideTopic(command);
    if (!topic.isEmpty())
        mvShowHelpTopic(topic);
}

void AppCommands::mvShowHelp() { mvShowHelpTopic(QStringLiteral("General")); }

void AppCommands::mvShowHelpTopic(const QString &topic)
{
    try {
        StrWnd::mzbShowHelp(nullptr, topic, QStringLiteral("Helmstead"), 0);
    } catch (const ComError &error) {
        // A missing help folder names the folder; other failures give the
        // English text of their status.
        const QString description = error.description();
        m_hooks.message(description.isEmpty() ? ErrCode(error.error()).moGetText() : description, MB_OK | MB_ICONERROR);
    }
}

void AppCommands::mvShowClientLog()
{
    // Without a module manager the function counts as missing and the same message appears.
    auto create = m_modules
        ? m_modules->mpGetProc<PFN_gpoCreateLogNode>(QStringLiteral("Journex.so"), hs::exports::gpoCreateLogNode)
        : nullptr;
    if (!create) {
        m_hooks.message(QStringLiteral("The function gpoCreateLogNode is missing in Journex.so"), MB_OK);
        return;
    }
    if (AdminNode *node = create(nullptr)) {
        if (m_hooks.activateNodeView)
            m_hooks.activateNodeView(node);
        // Gives up the reference received from the create function, so a view that keeps the node
        // needs one of its own.
        node->mlRelease();
    }
}

// Loads the library on first use and keeps the entry point for later calls. Failures return 2 and
// leave m_feedback unset, so the next command tries again; otherwise the form's own result is
// returned.
int AppCommands::miLaunchFeedback(QWidget *mainWindow)
{
    if (m_feedback)
        return m_feedback(mainWindow);
    const QString path = m_hooks.feedbackLibraryPath();
    auto library = std::make_unique<QLibrary>(path);
    // Counts attempts, including those that fail.
    ++m_feedbackLoads;
    if (path.isEmpty() || !library->load()) {
        m_hooks.message(QStringLiteral("Cannot load ") + path, MB_OK);
        return 2;
    }
    auto entry = reinterpret_cast<FeedbackFn>(library->resolve("gvLaunchBetaFeedbackForm"));
    if (!entry) {
        m_hooks.message(QStringLiteral("Cannot find proc in ") + path, MB_OK);
        // Needed explicitly, because destroying a QLibrary does not unload it.
        library->unload();
        return 2;
    }
    m_feedback = entry;
    m_feedbackLibrary = std::move(library);
    return m_feedback(mainWindow);
}

// True means a module took the file, even if it supplied no node to show.
bool AppCommands::mbOpenModuleFile(const QString &path)
{
    AdminNode *node = nullptr;
    if (!m_modules || !m_modules->mbOpenRegExtensionFile(path, &node))
        return false;
    if (node) {
        if (m_hooks.activateNodeView)
            m_hooks.activateNodeView(node);
        node->mlRelease();
    }
    return true;
}

bool AppCommands::mbOpenDocumentFile(const QString &path)
{
    const QString errorText = hs::format(
        TSS_internal(89, QStringLiteral("TS"), QString(), QStringLiteral("Error reading the file '%s'.")), path);
    // Looks at the file name alone, so a dot in a folder name does not count. Such a file is
    // refused before a module is asked.
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.'))) {
        m_hooks.message(errorText, MB_OK | MB_ICONERROR);
        return false;
    }
    // Export files go straight to their support without asking the modules, and a failure gives no
    // message here.
    if (isExportFile(path))
        return m_exportFiles && m_exportFiles->mbOpenExportFile(path);
    if (mbOpenModuleFile(path))
        return true;
    if (m_exportFiles && m_exportFiles->mbShowExtractedFile(path))
        return true;
    m_hooks.message(errorText, MB_OK | MB_ICONERROR);
    return false;
}

// Unlike mbOpenDocumentFile, asks the modules first even for an export file, so a module that
// accepts the path takes precedence.
void AppCommands::mvOpenCommandLineFile(const QString &path)
{
    if (path.isEmpty() || mbOpenModuleFile(path))
        return;
    if (!isExportFile(path)) {
        // No message when no module handles the file.
        if (m_exportFiles)
            m_exportFiles->mbShowExtractedFile(path);
        return;
    }
    if (m_exportFiles)
        m_exportFiles->mbOpenExportFile(path);
}
