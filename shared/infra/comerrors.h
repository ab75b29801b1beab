#pragma once
// COM errors with the system's own texts, a holder that keeps a safe array
// accessed and frees it, and the holder of the error-resource library
// (icons and bitmaps shared by the tools).

#include "platform/com.h"
#include "platform/dynlib.h"

#include <QString>

#include <memory>

// Throws a ComError with `hr`: with the calling thread's error information
// when there is some, else with new information carrying `description`.
[[noreturn]] void gvThrowComError(HRESULT hr, const QString &description);

// Holds one safe array, keeps its data accessed while locked and frees the
// array when it owns it. Accessing a missing array throws a ComError with
// E_FAIL and the texts "Could not lock safe array.", "Could not get lower
// bound of array" and "Could not get upper bound of array".
template <typename T> class SafeArrayHolder
{
public:
    SafeArrayHolder() = default;
    // Takes the array; `owns` decides whether the holder frees it.
    SafeArrayHolder(SafeArray<T> *array, bool owns) : m_owns(owns), m_array(array) {}
    ~SafeArrayHolder()
    {
        unlock();
        if (m_owns)
            delete m_array;
    }
    SafeArrayHolder(const SafeArrayHolder &) = delete;
    SafeArrayHolder &operator=(const SafeArrayHolder &) = delete;

    SafeArray<T> *array() const { return m_array; }
    bool isLocked() const { return m_locked; }

    // The array's elements, accessed until unlock() or the holder's end.
    T *lock()
    {
        if (!m_array)
            gvThrowComError(E_FAIL, QStringLiteral("Could not lock safe array."));
        m_locked = true;
        return m_array->data().data();
    }
    void unlock() { m_locked = false; }

    LONG lowerBound() const
    {
        if (!m_array)
            gvThrowComError(E_FAIL, QStringLiteral("Could not get lower bound of array"));
        return m_array->lowerBound();
    }
    LONG upperBound() const
    {
        if (!m_array)
            gvThrowComError(E_FAIL, QStringLiteral("Could not get upper bound of array"));
        return m_array->upperBound();
    }

private:
    bool m_owns = false;
    SafeArray<T> *m_array = nullptr;
    bool m_locked = false;
};

// The error-resource library "Faultbook.dll" (Faultbook.so here), loaded
// from the install folder (machine "Location", else the user's) or, when no
// folder is set, from the program's own folder.
class VonkRes
{
public:
    VonkRes();
    virtual ~VonkRes();
    VonkRes(const VonkRes &) = delete;
    VonkRes &operator=(const VonkRes &) = delete;

    // The loaded library, or null when it cannot be loaded (the next call
    // tries again).
    hs::DynLib *mhGetInstance();

    // The path the library is loaded from.
    static QString libraryPath();

    // An icon (PNG bytes) of the library by resource id and pixel size, or
    // empty when the library or the icon is missing.
    QByteArray icon(int id, int size);
    // A bitmap (PNG bytes) of the library by resource id, or empty.
    QByteArray bitmap(int id);

private:
    QByteArray resource(int kind, int id, int size);

    std::unique_ptr<hs::DynLib> m_instance;
    std::unique_ptr<hs::DynLib> m_second;
};
