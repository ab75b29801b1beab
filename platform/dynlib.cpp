/*
 * Finds, opens and closes shared libraries through dlopen, with one owned handle per object.
 * load() turns a name into an expected path, then into a real directory entry, and only then opens
 * it; resolve() needs the handle a successful load() leaves behind. Failures stay in the object as
 * text, from which libraryLoadFailureText() builds the message for the user.
 */
#include "platform/dynlib.h"

#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include <utility>

namespace hs {

namespace {

// The file name a library name stands for on this system.
QString soFileName(const QString &fileName)
{
    // A trailing .dll in any case is swapped, so "Foo.DLL" gives "Foo.so". A name with no dot
    // gains .so; one with another ending, such as "foo.so.1", passes unchanged.
    if (fileName.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        return fileName.left(fileName.size() - 4) + QLatin1String(".so");
    if (!fileName.contains(QLatin1Char('.')))
        return fileName + QLatin1String(".so");
    return fileName;
}

} // namespace

// Addresses obtained from resolve() dangle once the last handle to the library is closed, so they
// must not outlive this object unless release() was called.
DynLib::~DynLib() { unload(); }

DynLib::DynLib(DynLib &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_path(std::move(other.m_path))
    , m_error(std::move(other.m_error))
    , m_attempted(std::move(other.m_attempted))
    , m_loaderError(std::move(other.m_loaderError))
{}

DynLib &DynLib::operator=(DynLib &&other) noexcept
{
    // Self-assignment would close the library and then take back a null handle.
    if (this != &other) {
        unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
        m_attempted = std::move(other.m_attempted);
        m_loaderError = std::move(other.m_loaderError);
    }
    return *this;
}

QString DynLib::expectedLibraryFile(const QString &nameOrPath)
{
    if (nameOrPath.isEmpty())
        return QString();
    // Both separators are accepted: names from the registry may use "\".
    QString path = nameOrPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A name with a folder keeps it, and a relative folder stays relative to the current
    // directory: "lib\foo.dll" gives "lib/foo.so".
    const QString folder = slash >= 0 ? path.left(slash + 1) : withTrailingSeparator(programFolder(), u'/');
    const QString wanted = soFileName(slash >= 0 ? path.mid(slash + 1) : path);
    return wanted.isEmpty() ? QString() : folder + wanted;
}

QString DynLib::findLibraryFile(const QString &nameOrPath)
{
    const QString exact = expectedLibraryFile(nameOrPath);
    if (exact.isEmpty())
        return QString();
    const qsizetype slash = exact.lastIndexOf(QLatin1Char('/'));
    const QString folder = exact.left(slash + 1);
    const QString wanted = exact.mid(slash + 1);
    // The exact spelling wins over entries that differ only in case.
    if (QFileInfo(exact).isFile())
        return exact;
    const QDir dir(folder);
    // QDir::System also lists broken links; one that matches goes on to dlopen, whose error then
    // gives the real reason.
    const QStringList entries = dir.entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder + entry;
    }
    return QString();
}

bool DynLib::load(const QString &nameOrPath, Binding binding)
{
    // The old library goes before the new one is looked up, so a failed load() leaves the object
    // empty, not on the previous library.
    unload();
    m_error.clear();
    m_loaderError.clear();
    const QString file = findLibraryFile(nameOrPath);
    if (file.isEmpty()) {
        m_attempted = expectedLibraryFile(nameOrPath);
        m_error = QStringLiteral("The library '%1' was not found.").arg(nameOrPath);
        m_loaderError = (m_attempted.isEmpty() ? nameOrPath : m_attempted) + QStringLiteral(": ")
            + QString::fromLocal8Bit(::strerrordesc_np(ENOENT));
        return false;
    }
    m_attempted = file;
    dlerror();
    // RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded later;
    // resolve() still reaches them through the handle.
    const int mode = (binding == Binding::AtLoad ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL;
    void *h = dlopen(QFile::encodeName(file).constData(), mode);
    if (!h) {
        // dlerror() clears its message as it returns it, so it is read once and the copy serves
        // both texts.
        const char *err = dlerror();
        m_loaderError = err ? QString::fromLocal8Bit(err) : QStringLiteral("unknown error");
        m_error = QStringLiteral("The library '%1' could not be loaded: %2").arg(file, m_loaderError);
        return false;
    }
    m_handle = h;
    m_path = file;
    return true;
}

void DynLib::unload()
{
    // The object is left empty before the library goes: closing it may take
    // along the library this object lives in.
    void *handle = std::exchange(m_handle, nullptr);
    m_path.clear();
    if (handle)
        dlclose(handle);
}

void *DynLib::release()
{
    m_path.clear();
    return std::exchange(m_handle, nullptr);
}

void DynLib::closeHandle(void *handle)
{
    if (handle)
        dlclose(handle);
}

void *DynLib::resolve(const char *symbol)
{
    if (!m_handle) {
        m_error = QStringLiteral("No library is loaded.");
        return nullptr;
    }
    dlerror();
    void *p = dlsym(m_handle, symbol);
    if (!p) {
        // The text is null when the symbol exists with a null address, which counts as not found
        // here.
        const char *err = dlerror();
        m_error = QStringLiteral("The function '%1' was not found in '%2'%3")
                      .arg(QLatin1String(symbol), m_path,
                           err ? QStringLiteral(": ") + QString::fromLocal8Bit(err) : QStringLiteral("."));
    }
    return p;
}

QString libraryLoadFailureText(const DynLib &library, const QString &product)
{
    const QString file = library.attemptedFile();
    QString text =
        QStringLiteral("Could not load the dynamic link library '%1'.\nPlease repair/reinstall %2.").arg(file, product);
    if (!library.loaderError().isEmpty())
        text += QStringLiteral("\n\nSystem error:\n") + library.loaderError();
    // Each library is a build target of its own name.
    const QString base = QFileInfo(file).completeBaseName();
    if (!base.isEmpty())
        text += QStringLiteral("\n\nTo build it, run \"scripts/build.sh %1\" in the source folder "
                               "(\"scripts/build.sh\" builds everything).")
                    .arg(base);
    return text;
}

} // namespace hs
