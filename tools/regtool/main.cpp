// regtool: get, set, list and delete registry keys and values.
#include "platform/toolargs.h"
#include "tools/regtool/regtool_commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    // A status that is set ends the program here, before QCoreApplication is built.
    if (const auto status = hs::answerHelpOrVersion(argc, argv, "regtool", hs::regtool::usageText()))
        return *status;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Only the first argument is tested, so data later on the line may itself begin with two
    // dashes.
    if (!args.isEmpty() && args.first().startsWith(QLatin1String("--")))
        return hs::refuseUnknownOption("regtool", args.first().toLocal8Bit().constData());
    QTextStream out(stdout);
    QTextStream err(stderr);
    // args begins with the command name here.
    const int status = hs::regtool::run(args, out, err);
    out.flush();
    err.flush();
    return status;
}
