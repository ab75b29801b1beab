#include "outside/lazyload/lazyload.h"

#include <dlfcn.h>

namespace hs::lazyload {

Library::Library(const char *soname) : m_soname(soname)
{
    // Symbols stay local to the library: it is only reached through the
    // table, and must not stand in for another object's functions.
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *why = dlerror();
        m_error = QStringLiteral("The library %1 could not be loaded: %2")
                      .arg(QString::fromLocal8Bit(m_soname), QString::fromLocal8Bit(why ? why : "unknown error"));
    }
}

void *Library::symbol(const char *name)
{
    if (!m_handle)
        return nullptr;
    void *found = dlsym(m_handle, name);
    if (!found && m_error.isEmpty())
        m_error = QStringLiteral("The library %1 has no function %2.")
                      .arg(QString::fromLocal8Bit(m_soname), QString::fromLatin1(name));
    return found;
}

} // namespace hs::lazyload
