/*
 * Reports a failed soft assert either to one process-wide handler or, when none is installed, as a
 * Qt warning plus an E_UNEXPECTED entry in the error log. A mutex guards the handler for both
 * reporting and replacement.
 */
#include "shared/infra/softassert.h"

#include "platform/hresult_codes.h"
#include "shared/infra/errlog.h"

#include <QString>
#include <QtGlobal>

#include <mutex>

namespace hs {
namespace {

std::mutex &handlerLock()
{
    static std::mutex lock;
    return lock;
}

SoftAssertHandler &handler()
{
    static SoftAssertHandler installed;
    return installed;
}

} // namespace

void softAssertFailed(const char *condition, const char *file, int line)
{
    SoftAssertHandler current;
    {
        // The handler is copied under the lock and called after its release, so a handler may
        // itself call setSoftAssertHandler without deadlocking.
        std::lock_guard<std::mutex> guard(handlerLock());
        current = handler();
    }
    if (current) {
        current(condition, file, line);
        return;
    }
    const QString where = QString::fromUtf8(file) + u':' + QString::number(line);
    const QString text = QStringLiteral("Soft assert failed: \"%1\" at %2").arg(QString::fromUtf8(condition), where);
    qWarning("%s", qPrintable(text));
    gErrLog().mbAddEntry(text, E_UNEXPECTED, where);
}

SoftAssertHandler setSoftAssertHandler(SoftAssertHandler replacement)
{
    std::lock_guard<std::mutex> guard(handlerLock());
    SoftAssertHandler previous = std::move(handler());
    handler() = std::move(replacement);
    return previous;
}

} // namespace hs
