// The card editor. Reads its command line, logs in to the vault and runs its
// main window; "/serno" ends as soon as the main window exists.
//
// For tests only: with HS_FORMWRIGHT_QUIT_AFTER_START set, an interactive
// start ends as soon as the event loop runs.

#include "cards/app/formwrightapp.h"
#include "cards/app/webcardhook.h"
#include "cards/webcard/browserdlg.h"
#include "shared/infra/allocator.h"

#include "shared/ui/logreporter.h"

#include "platform/toolargs.h"

#include <QApplication>
#include <QTimer>

namespace {

const char kUsage[] = "Usage: Formwright [VAULT | /V:VAULT | CARD-FILE.crd]\n"
                      "       Formwright /nsc VAULT CARD-NAME [CARD-TYPE]\n"
                      "       Formwright /esc VAULT CARD-ID\n"
                      "       Formwright /setup CARD-SET VAULT USER PASSWORD [/silent | /paramfile:FILE [/silent]]\n"
                      "       Formwright /installcard [/V:VAULT] [/E:EXTENSIONS] [/F:FOLDER] CARD-FILE...\n"
                      "       Formwright /serno VAULT\n"
                      "\n"
                      "The card editor. Without arguments it asks for the vault, logs in and opens a\n"
                      "new card; a vault name logs in to that vault; a card file (.crd) asks for the\n"
                      "vault and opens the file. /nsc makes a new card of the type given (default 3),\n"
                      "/esc opens the card of that id. /setup and /installcard install cards into a\n"
                      "vault without the window and end; /serno ends at once.\n"
                      "\n"
                      "  --help     this text\n"
                      "  --version  the program's version\n";

} // namespace

int main(int argc, char **argv)
{
    // The heap settings first, before anything allocates (see allocator.h).
    hs::infra::tuneAllocator();
    // Answered before any window system is needed. Only the first argument
    // is looked at: a later one may be a password.
    if (argc >= 2) {
        if (const auto status = hs::answerHelpOrVersion(2, argv, "Formwright", kUsage))
            return *status;
    }
    // The web card editor's web view shares its rendering contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    // A first argument with "--" that is no option of the program (the
    // window system's own are taken out by now) is refused, not taken for
    // a vault name.
    if (const QString first = QApplication::arguments().value(1); first.startsWith(QLatin1String("--")))
        return hs::refuseUnknownOption("Formwright", first.toLocal8Bit().constData());
    gvSetWebCardEditor(&gvEditWebCard);
    QApplication::setApplicationName(QStringLiteral("Formwright"));
    hs::ui::installLogFailureReporter();
    int code = 0;
    {
        CFormwrightApp app;
        if (app.InitInstance(CommandLine())) {
            if (qEnvironmentVariableIsSet("HS_FORMWRIGHT_QUIT_AFTER_START"))
                QTimer::singleShot(0, &qapp, &QCoreApplication::quit);
            code = app.ExitInstance(QApplication::exec());
        } else {
            code = app.ExitInstance(0);
        }
    }
    hs::ui::removeLogFailureReporter();
    return code;
}
