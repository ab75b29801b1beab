#include "outside/querion/sp.h"

#include "outside/querion/sprecords.h"

#include <cstdlib>

namespace {
thread_local QString t_lastError;
}

QString Sp::moGetLastError()
{
    return t_lastError;
}

HRESULT Sp::mhFail(HRESULT hr, const QString &text)
{
    t_lastError = text;
    return hr;
}

void Sp::mvClearError()
{
    t_lastError.clear();
}

void *querionTaskAlloc(std::size_t bytes)
{
    return std::malloc(bytes ? bytes : 1);
}

void *querionTaskRealloc(void *p, std::size_t bytes)
{
    return std::realloc(p, bytes ? bytes : 1);
}

void querionTaskFree(void *p)
{
    std::free(p);
}

void SysFileInfo::mvSetName(const QString &name)
{
    const qsizetype n = std::min<qsizetype>(name.size(), 259);
    std::copy_n(reinterpret_cast<const char16_t *>(name.utf16()), n, mzName);
    mzName[n] = 0;
}
