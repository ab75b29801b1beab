// The view set-up program (see scopeprep.h).
#include "outside/scopeprep/scopeprep.h"

#include "platform/toolargs.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstring>

int main(int argc, char **argv)
{
    // A value means the question was answered and is the exit status; without one the program goes
    // on.
    if (const auto status = hs::answerHelpOrVersion(
            argc, argv, "Scopeprep",
            "Usage: Scopeprep /attach_to_vault_shared <vault description file>\n"
            "Makes the local view of a vault for every account of this computer (needs root).\n"
            "The administration program writes the vault description file and starts this program.\n"))
        return *status;
    // The program's own switch starts with a slash, so a double dash here is an unknown option.
    if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0)
        return hs::refuseUnknownOption("Scopeprep", argv[1]);
    QCoreApplication app(argc, argv);
    // Without the program name, run() gets just the switch and the path.
    return scopeprep::run(QCoreApplication::arguments().mid(1));
}
