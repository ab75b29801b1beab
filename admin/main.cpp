// The administration program. Runs the start-up of HelmsteadApp; a batch run
// ends with status 0 on success, or status 1 (2 for an unsupported system)
// and "0x%08X NAME: text" of its result on standard error.
//
// For tests only: with HS_HELMSTEAD_QUIT_AFTER_START set, an interactive
// start ends as soon as the event loop runs; with HS_HELMSTEAD_UNATTENDED set,
// message boxes answer unseen (OK-only boxes IDOK, every other IDCANCEL).

#include "admin/helmsteadapp.h"

#include "outside/alertpane/prompter.h"
#include "shared/infra/errcode.h"

#include "platform/hresult_codes.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Helmstead"));
    int code = 0;
    if (qEnvironmentVariableIsSet("HS_HELMSTEAD_UNATTENDED"))
        alertpane::prompter().setUnattended(alertpane::Prompter::okOnlyPolicy());
    {
        HelmsteadApp app(QApplication::arguments());
        if (app.mbInitInstance()) {
            if (qEnvironmentVariableIsSet("HS_HELMSTEAD_QUIT_AFTER_START"))
                QTimer::singleShot(0, &qapp, &QCoreApplication::quit);
            code = app.miExitInstance(QApplication::exec());
        } else {
            code = app.miExitInstance(0);
        }
    }
    if (code < 0) {
        std::fprintf(stderr, "%s\n", ErrCode(HRESULT(code)).moGetReport().toLocal8Bit().constData());
        return HRESULT(code) == E_VONK_UNSUPPORTED_OS ? 2 : 1;
    }
    return code;
}
