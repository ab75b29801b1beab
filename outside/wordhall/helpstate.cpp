/*
 * Holds the help folder, opener and window in function-local statics, made at first use and handed
 * out by reference.
 */
#include "outside/wordhall/helpstate.h"

#include <QUrl>

namespace hs::help {

QString &sharedFolder()
{
    static QString folder;
    return folder;
}

std::function<bool(const QUrl &)> &sharedOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

QPointer<QObject> &sharedWindow()
{
    static QPointer<QObject> window;
    return window;
}

} // namespace hs::help
