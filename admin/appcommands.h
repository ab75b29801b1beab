#pragma once
// Commands of the administration program that do not depend on the selected
// node: help, the printed guides, the web-help switch, the program's own log,
// the feedback form, the commands that need export files, the opening of a
// file given to the program, and the sorting of files picked for import.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AdminNode;
class ExportFileSupport;
class ModuleMgr;
class QLibrary;
class QWidget;

// Command ids of the application's commands.
namespace hs::appcmd {
inline constexpr int kAbout = 57664;
inline constexpr int kAdministrationGuide = 32776;
inline constexpr int kReplicationGuide = 32777;
inline constexpr int kFileOpen = 57601;
inline constexpr int kPrintSetup = 57606;
inline constexpr int kFileNew = 57600;
inline constexpr int kNewExportFile = 138;
inline constexpr int kImport = 137;
inline constexpr int kClientLog = 1528;
inline constexpr int kWorkMonitor = 150;
inline constexpr int kHelp = 32772;
inline constexpr int kUseWebHelp = 32781;
inline constexpr int kFeedback = 32782;
} // namespace hs::appcmd

// Whether help opens on the web: the DWORD "Use Web Help" of the user's key
// "Software\Tarnwick\Tarnwick 2026\User Interface\Settings\WebHelp" (made
// when missing); true when the key or value is missing, is no DWORD, or is
// not 0.
bool gbUseWebHelp();
// The command "Use TARNWICK Web Help": writes the opposite of gbUseWebHelp.
void gvToggleUseWebHelp();

// The help topic of the guide of command 32776 ("AdministrationGuide") or
// 32777 ("ReplicationGuide"): the guides are HTML pages of the program's
// help. Empty for other commands.
QString goGuideTopic(int command);

// How a file picked for import is handled.
enum class ImportKind { ModuleFile, ExportFile, Unsupported };
// A module file when its extension (from the first '.' of the file name, in
// lower case) is one a module offers, else an export file when the last
// extension is ".vxp" without regard to case, else unsupported. `path` gets
// a drive root's doubled separator made single.
ImportKind geClassifyImportFile(QString &path, const QStringList &moduleExtensions);

class AppCommands
{
public:
    // How the commands reach the rest of the program (tests replace them).
    struct Hooks
    {
        // Shows a message box; the answer is not used.
        std::function<void(const QString &text, unsigned type)> message;
        // Activates the node's view (the node keeps its reference).
        std::function<void(AdminNode *node)> activateNodeView;
        // The feedback library's path: the shared folder followed by the
        // library name.
        std::function<QString()> feedbackLibraryPath;
    };

    explicit AppCommands(ModuleMgr *modules, Hooks hooks = Hooks());
    ~AppCommands();
    AppCommands(const AppCommands &) = delete;
    AppCommands &operator=(const AppCommands &) = delete;

    // Runs an application command; false when the id is not one of them.
    bool mbOnCommand(int command, QWidget *mainWindow);

    // The export-file documents (not owned; null: none installed).
    void setExportFileSupport(ExportFileSupport *support) { m_exportFiles = support; }
    ExportFileSupport *exportFileSupport() const { return m_exportFiles; }

    // A file the program is asked to open (a recently used file, a dropped
    // file): without '.' an error message; ".vxp" an export file; a module's
    // registered type opens the node the module hands back; any other file
    // is extracted by its module, else the error message. True when a view
    // was opened.
    bool mbOpenDocumentFile(const QString &path);
    // The file named on the command line: a module's registered type first;
    // then, unless it is an export file, extraction by its module (no message
    // when none extracts it); an export file opens in its own view.
    void mvOpenCommandLineFile(const QString &path);

    // Opens a guide as a help page; a page that cannot open is told.
    void mvOpenGuide(int command);
    void mvShowHelp();
    // A topic of the program's help; a failure is told in a message box.
    void mvShowHelpTopic(const QString &topic);
    void mvShowClientLog();
    // Loads the feedback library once, then calls its form with the main
    // window; 2 when the library or its entry point is missing.
    int miLaunchFeedback(QWidget *mainWindow);
    // How often the feedback library was loaded (for tests).
    int miFeedbackLoads() const { return m_feedbackLoads; }

private:
    bool mbOpenModuleFile(const QString &path);

    ModuleMgr *m_modules;
    ExportFileSupport *m_exportFiles = nullptr; // not owned
    Hooks m_hooks;
    using FeedbackFn = int (*)(QWidget *);
    FeedbackFn m_feedback = nullptr;
    std::unique_ptr<QLibrary> m_feedbackLibrary; // kept loaded once the entry point is known
    int m_feedbackLoads = 0;
};
