// The view set-up program (see scopeprep.h).
#include "outside/scopeprep/scopeprep.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return scopeprep::run(QCoreApplication::arguments().mid(1));
}
