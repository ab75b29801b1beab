// The administration program. Runs the start-up of HelmsteadApp; a batch run
// ends with status 0 on success, or status 1 (2 for an unsupported system)
// and "0x%08X NAME: text" of its result on standard error.
//
// For tests only: with HS_HELMSTEAD_QUIT_AFTER_START set, an interactive
// start ends as soon as the event loop runs; with HS_HELMSTEAD_UNATTENDED set,
// message boxes answer unseen (OK-only boxes IDOK, every other IDCANCEL).

#include "admin/helmsteadapp.h"

#include "outside/alertpane/prompter.h"
#include "shared/infra/allocator.h"
#include "shared/infra/errcode.h"

#include "platform/hresult_codes.h"
#include "platform/toolargs.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

const char kUsage[] = "Usage: Helmstead [FILE.vxp]\n"
                      "       Helmstead /install VAULT USER PASSWORD FILE.vxp [/replace]\n"
                      "       Helmstead /install VAULT-DESCRIPTION SETUP-FILE [/replace]\n"
                      "       Helmstead /vonk_install_default_data VAULT-DESCRIPTION SETUP-FILE\n"
                      "       Helmstead /replaceaddin EXPORT-FILE PACKAGE SECOND-EXPORT-FILE\n"
                      "       Helmstead /vault VAULT USER PASSWORD\n"
                      "       Helmstead /AutoLogin VAULT\n"
                      "       Helmstead /Register | /Unregister\n"
                      "\n"
                      "Without arguments the administration program opens its window; an export\n"
                      "file (.vxp) given opens in its own view. The /install modes import an\n"
                      "export file into a vault without the window and end with status 0 on\n"
                      "success, 1 with the result on standard error otherwise. Run offscreen\n"
                      "(QT_QPA_PLATFORM=offscreen) no batch mode waits for an answer: messages\n"
                      "are answered OK and questions Cancel, both told on standard error;\n"
                      "/replace replaces what the vault holds already.\n"
                      "\n"
                      "PASSWORD: give \"-\" to read it from the first line of standard input, or\n"
                      "\"@FILE\" to read the first line of a file only you can read (\"@@...\"\n"
                      "stands for a password that begins with \"@\"). A password typed into the\n"
                      "arguments works too, but every user of the computer can read it in the\n"
                      "process list, and the program warns of it on standard error.\n"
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
        if (const auto status = hs::answerHelpOrVersion(2, argv, "Helmstead", kUsage))
            return *status;
    }
    QApplication qapp(argc, argv);
    // A first argument with "--" that is no option of the program (the
    // window system's own are taken out by now) is refused: the switches
    // begin with "/", and a file to open is never taken for one.
    if (const QString first = QApplication::arguments().value(1); first.startsWith(QLatin1String("--")))
        return hs::refuseUnknownOption("Helmstead", first.toLocal8Bit().constData());
    QApplication::setApplicationName(QStringLiteral("Helmstead"));
    int code = 0;
    QString report;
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
        if (code == int(app.mhExitResult()))
            report = app.moExitReport();
    }
    if (code < 0) {
        if (report.isEmpty())
            report = ErrCode(HRESULT(code)).moGetReport();
        std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
        return HRESULT(code) == E_VONK_UNSUPPORTED_OS ? 2 : 1;
    }
    return code;
}
