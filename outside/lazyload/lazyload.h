// Client libraries opened when first used. The program and its modules do
// not link the database, web and directory client libraries: mapping them
// and everything they pull in (Kerberos, SASL, TLS, HTTP/2, ...) at every
// start costs more than the whole first paint, which needs none of them.
// Instead each library is opened by its versioned name on the first call
// that needs it, and the functions the code uses are resolved into a table
// of pointers declared from the library's own header.
//
// A table is declared with a list macro naming its functions:
//
//   #define HS_PQ_FUNCTIONS(X) X(PQconnectdbParams) X(PQstatus) X(PQfinish)
//   struct PqApi { HS_PQ_FUNCTIONS(HS_LAZYLOAD_POINTER) };
//
// and filled once by hs::lazyload::load with HS_LAZYLOAD_RESOLVE. A library
// stays open until the process ends: its threads, handlers and exit hooks
// may still run code of it.
#pragma once

#include <QByteArray>
#include <QString>

namespace hs::lazyload {

// One library opened by name with dlopen. The first failure (the library
// cannot be opened, or it lacks a function) is kept as a message that names
// the library.
class Library
{
public:
    explicit Library(const char *soname);
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    // Empty while every step succeeded.
    const QString &error() const { return m_error; }

    // Sets `slot` to the library's function `name`; null (and the error set)
    // when the library is not open or has no such function.
    template <typename F> void resolve(F *&slot, const char *name) { slot = reinterpret_cast<F *>(symbol(name)); }

private:
    void *symbol(const char *name);

    QByteArray m_soname;
    void *m_handle = nullptr;
    QString m_error;
};

// A table of functions and, when it could not be filled, why.
template <typename Api> struct Loaded
{
    Api api {};
    QString error;

    // The table, or null with `error` (when given) set to why it is missing.
    const Api *get(QString *errorOut) const
    {
        if (error.isEmpty())
            return &api;
        if (errorOut)
            *errorOut = error;
        return nullptr;
    }
};

// Opens `soname` and fills a table with `resolve(Library &, Api &)`.
template <typename Api, typename Resolve> Loaded<Api> load(const char *soname, Resolve &&resolve)
{
    Loaded<Api> out;
    Library library(soname);
    if (library.isOpen())
        resolve(library, out.api);
    out.error = library.error();
    return out;
}

} // namespace hs::lazyload

// A member of a table: a pointer typed as the header declares the function.
#define HS_LAZYLOAD_POINTER(fn) decltype(&::fn) fn = nullptr;
// One step of filling a table inside a resolve function (`library`, `api`).
#define HS_LAZYLOAD_RESOLVE(fn) library.resolve(api.fn, #fn);
