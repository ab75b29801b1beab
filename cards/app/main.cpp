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

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    // The heap settings first, before anything allocates (see allocator.h).
    hs::infra::tuneAllocator();
    // The web card editor's web view shares its rendering contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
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
