// Writes the setup script and the default-data files of vault creation:
//   vault-setup-data SCRIPT DATA-FOLDER LANGUAGE...
// Exit status 0 on success, 1 with the reason on standard error.

#include "outside/querion/setupdata.h"
#include "platform/toolargs.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    if (const auto status = hs::answerHelpOrVersion(
            argc, argv, "vault-setup-data",
            "usage: vault-setup-data SCRIPT DATA-FOLDER LANGUAGE...\n"
            "Writes the setup script and the default-data files of vault creation (run by the build).\n"))
        return *status;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    for (const QString &a : args.mid(1))
        if (a.startsWith(QLatin1String("--")))
            return hs::refuseUnknownOption("vault-setup-data", a.toLocal8Bit().constData());
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: vault-setup-data SCRIPT DATA-FOLDER LANGUAGE...\n");
        return 1;
    }
    QString error;
    if (FAILED(querion::writeVaultSetupData(args.at(1), args.at(2), args.mid(3), &error))) {
        std::fprintf(stderr, "vault-setup-data: %s\n", qPrintable(error.isEmpty() ? QStringLiteral("failed") : error));
        return 1;
    }
    return 0;
}
