#pragma once
// Loading shared libraries by the names the system gives them. A name
// "X.dll" means "X.so"; the file name is matched without regard to case
// against the files of the folder, so "journex.dll" finds "Journex.so".
// A bare name without a folder is looked for in the program folder.

#include <QString>

namespace hs {

class DynLib
{
public:
    DynLib() = default;
    ~DynLib();
    DynLib(const DynLib &) = delete;
    DynLib &operator=(const DynLib &) = delete;
    DynLib(DynLib &&other) noexcept;
    DynLib &operator=(DynLib &&other) noexcept;

    // When the library's calls into other libraries are bound: all at load,
    // so that a missing function fails the load; or each at its first call,
    // which spares a library that makes many such calls the binding of those
    // it never makes (its data references are bound at load either way).
    enum class Binding { AtLoad, AtFirstCall };

    // Loads the library; false with errorString() on failure. A library
    // already loaded through this object is unloaded first.
    bool load(const QString &nameOrPath) { return load(nameOrPath, Binding::AtLoad); }
    bool load(const QString &nameOrPath, Binding binding);
    // Unloads the library (the object becomes empty).
    void unload();
    // Hands the loaded library over as a bare handle: it stays loaded and
    // the object becomes empty. A library kept for the rest of the process
    // then needs no object on the heap; closeHandle() closes it.
    void *release();
    static void closeHandle(void *handle);
    bool isLoaded() const { return m_handle != nullptr; }

    // The address of an exported symbol, or null with errorString() set.
    void *resolve(const char *symbol);
    template <typename Fn> Fn resolveAs(const char *symbol) { return reinterpret_cast<Fn>(resolve(symbol)); }

    // The file that was loaded, and the text of the last failure.
    QString filePath() const { return m_path; }
    QString errorString() const { return m_error; }
    // The file the last load() looked for (also when it was missing) and
    // the loader's own reason for a failed load ("...: cannot open shared
    // object file: No such file or directory").
    QString attemptedFile() const { return m_attempted; }
    QString loaderError() const { return m_loaderError; }

    // Maps a library name to the file that load() would open: "X.dll" to
    // "X.so", a folder-less name into the program folder, the file name
    // matched case-insensitively in its folder. Empty when nothing matches.
    static QString findLibraryFile(const QString &nameOrPath);
    // The file a library name stands for, whether it exists or not.
    static QString expectedLibraryFile(const QString &nameOrPath);

private:
    void *m_handle = nullptr;
    QString m_path;
    QString m_error;
    QString m_attempted;
    QString m_loaderError;
};

// The message for a library that could not be loaded, in the words the
// system uses for it ("Could not load the dynamic link library '%s'.
// Please repair/reinstall %s."), naming the file that was looked for, then
// the loader's own reason and how to build the library from the sources.
QString libraryLoadFailureText(const DynLib &library, const QString &product);

} // namespace hs
