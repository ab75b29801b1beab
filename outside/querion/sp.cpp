#include "outside/querion/sp.h"

#include "outside/querion/sprecords.h"

#include "platform/com.h"

namespace {
thread_local QString t_lastError;
}

QString Sp::moGetLastError() { return t_lastError; }

HRESULT Sp::mhFail(HRESULT hr, const QString &text)
{
    t_lastError = text;
    // Callers that raise COM errors pick the text up from the thread's error information.
    return hs::com::setError(hr, text, QStringLiteral("Querion"));
}

void Sp::mvClearError() { t_lastError.clear(); }

void SysFileInfo::mvSetName(const QString &name)
{
    const qsizetype n = std::min<qsizetype>(name.size(), 259);
    std::copy_n(reinterpret_cast<const char16_t *>(name.utf16()), n, mzName);
    mzName[n] = 0;
}
