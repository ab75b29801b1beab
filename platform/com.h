#pragma once
// A small COM-like object layer: interfaces asked for by GUID, reference
// counting through AddRef/Release, a process-wide class registry (class id ->
// factory, or an in-process server library registered for the class id),
// per-thread error information and the ComError exception, nullable strings,
// byte and integer arrays and a variant that keeps its type code.
//
// An interface is a struct deriving from IUnknown (or from another interface,
// naming it as `using Base = ...;`) with a static `iid`. An implementation
// derives from ComObject<I1, I2, ...>, which answers QueryInterface for the
// listed interfaces, their bases and IUnknown.

#include "platform/guid.h"
#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// ---------------------------------------------------------------------------
// Interfaces and smart pointers

struct IUnknown
{
    static constexpr IID iid = Guid::literal("{00000000-0000-0000-C000-000000000046}");

    virtual HRESULT QueryInterface(const IID &iid, void **ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// The IID of an interface type.
template <typename I> constexpr const IID &iidOf() { return I::iid; }

// Holds one reference of an interface pointer.
template <typename T> class ComPtr
{
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    explicit ComPtr(T *p) noexcept : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr &o) noexcept : ComPtr(o.m_p) {}
    ComPtr(ComPtr &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    ComPtr(const ComPtr<U> &o) noexcept : ComPtr(static_cast<T *>(o.get()))
    {}
    ~ComPtr() { reset(); }

    ComPtr &operator=(const ComPtr &o) noexcept
    {
        if (o.m_p != m_p) {
            T *old = std::exchange(m_p, o.m_p);
            if (m_p)
                m_p->AddRef();
            if (old)
                old->Release();
        }
        return *this;
    }
    ComPtr &operator=(ComPtr &&o) noexcept
    {
        if (this != &o) {
            T *old = std::exchange(m_p, std::exchange(o.m_p, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    ComPtr &operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    // Takes over a reference the caller already owns (no AddRef).
    static ComPtr adopt(T *p) noexcept
    {
        ComPtr c;
        c.m_p = p;
        return c;
    }
    void attach(T *p) noexcept
    {
        reset();
        m_p = p;
    }
    T *detach() noexcept { return std::exchange(m_p, nullptr); }
    void reset() noexcept
    {
        if (T *old = std::exchange(m_p, nullptr))
            old->Release();
    }

    T *get() const noexcept { return m_p; }
    T *operator->() const noexcept { return m_p; }
    T &operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Releases the held pointer and gives the slot for an out parameter.
    T **put() noexcept
    {
        reset();
        return &m_p;
    }
    void **putVoid() noexcept { return reinterpret_cast<void **>(put()); }

    // Asks the held object for another interface.
    template <typename U> HRESULT as(ComPtr<U> &out) const
    {
        if (!m_p) {
            out.reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(iidOf<U>(), out.putVoid());
    }
    template <typename U> ComPtr<U> as() const
    {
        ComPtr<U> out;
        as(out);
        return out;
    }

    friend bool operator==(const ComPtr &a, const ComPtr &b) { return a.m_p == b.m_p; }
    friend bool operator==(const ComPtr &a, std::nullptr_t) { return a.m_p == nullptr; }

private:
    T *m_p = nullptr;
};

namespace hs::com::detail {

template <typename I, typename = void> struct HasBase : std::false_type
{
};
template <typename I> struct HasBase<I, std::void_t<typename I::Base>> : std::true_type
{
};

// True and sets *ppv when `iid` names I or one of its declared bases.
template <typename I, typename Self> bool findInterface(Self *self, const IID &iid, void **ppv)
{
    I *asI = static_cast<I *>(self);
    if (iid == I::iid) {
        *ppv = asI;
        return true;
    }
    if constexpr (HasBase<I>::value)
        return findInterface<typename I::Base>(asI, iid, ppv);
    return false;
}

template <typename I> struct FirstOf;
// Matched on pointers: a function type may not take an abstract interface
// by value.
template <typename I, typename... Rest> struct FirstOf<void(I *, Rest...)>
{
    using type = I;
};

} // namespace hs::com::detail

// Base of an object implementing the interfaces Is...: atomic reference
// count starting at 0, deletion on the last Release, QueryInterface over the
// listed interfaces and their bases. IUnknown is answered with the first
// interface's pointer, so it identifies the object.
template <typename... Is> class ComObject : public Is...
{
public:
    HRESULT QueryInterface(const IID &iid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        using First = typename hs::com::detail::FirstOf<void(Is * ...)>::type;
        if (iid == IUnknown::iid) {
            *ppv = static_cast<IUnknown *>(static_cast<First *>(this));
        } else if (!(hs::com::detail::findInterface<Is>(this, iid, ppv) || ...)) {
            if (!queryExtra(iid, ppv))
                return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1); }
    ULONG Release() override
    {
        const std::int32_t before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
        if (before == 1)
            delete this;
        return ULONG(before - 1);
    }

protected:
    ComObject() = default;
    ~ComObject() override = default;
    // Hook for interfaces answered by other means (a contained object); sets
    // *ppv without taking a reference and returns true.
    virtual bool queryExtra(const IID &, void **) { return false; }

private:
    std::atomic<std::int32_t> m_refCount {0};
};

// Creates an object of type T and hands the reference to a ComPtr of the
// requested interface.
template <typename I, typename T, typename... Args> ComPtr<I> makeComObject(Args &&...args)
{
    return ComPtr<I>(static_cast<I *>(new T(std::forward<Args>(args)...)));
}

// ---------------------------------------------------------------------------
// Strings and arrays

// A COM string that may be null; null and empty are different values.
class BStr
{
public:
    BStr() = default; // null
    BStr(const QString &text) : m_text(text), m_null(false) {} // NOLINT: implicit on purpose
    BStr(const char16_t *text) : BStr(text ? QString::fromUtf16(text) : QString()) { m_null = !text; }

    static BStr null() { return BStr(); }

    bool isNull() const { return m_null; }
    // Null strings count as empty, like a null COM string of length 0.
    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype length() const { return m_text.size(); }
    // The text ("" for a null string).
    QString toString() const { return m_text; }
    operator QString() const { return m_text; } // NOLINT

    friend bool operator==(const BStr &a, const BStr &b) { return a.m_null == b.m_null && a.m_text == b.m_text; }

private:
    QString m_text;
    bool m_null = true;
};

// A one-dimensional array with a lower bound, standing in for a safe array
// of bytes or 32-bit integers. Element access by index checks the bounds.
template <typename T> class SafeArray
{
public:
    SafeArray() = default;
    explicit SafeArray(std::vector<T> data, LONG lowerBound = 0) : m_data(std::move(data)), m_lowerBound(lowerBound) {}

    LONG lowerBound() const { return m_lowerBound; }
    // The upper bound (lowerBound - 1 when empty).
    LONG upperBound() const { return m_lowerBound + LONG(m_data.size()) - 1; }
    size_t size() const { return m_data.size(); }
    bool empty() const { return m_data.empty(); }

    HRESULT getElement(LONG index, T *out) const
    {
        if (!out)
            return E_POINTER;
        if (index < m_lowerBound || index > upperBound())
            return DISP_E_BADINDEX;
        *out = m_data[size_t(index - m_lowerBound)];
        return S_OK;
    }
    HRESULT putElement(LONG index, const T &value)
    {
        if (index < m_lowerBound || index > upperBound())
            return DISP_E_BADINDEX;
        m_data[size_t(index - m_lowerBound)] = value;
        return S_OK;
    }

    const std::vector<T> &data() const { return m_data; }
    std::vector<T> &data() { return m_data; }

    friend bool operator==(const SafeArray &, const SafeArray &) = default;

private:
    std::vector<T> m_data;
    LONG m_lowerBound = 0;
};

class ByteSafeArray : public SafeArray<std::uint8_t>
{
public:
    using SafeArray<std::uint8_t>::SafeArray;
    static ByteSafeArray fromByteArray(const QByteArray &bytes);
    QByteArray toByteArray() const;
};

using IntSafeArray = SafeArray<std::int32_t>;

// ---------------------------------------------------------------------------
// Variants

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_RECORD = 36,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// Safe arrays of any element type and record values (platform/comvalue.h).
class ArrayValue;
class Record;

// A value with its type code. Integer kinds share 64-bit storage and keep
// their code; VT_BOOL holds VARIANT_TRUE or VARIANT_FALSE; VT_DATE holds an
// OLE automation date; VT_CY a currency in units of 1/10000; VT_UI1|VT_ARRAY
// and VT_I4|VT_ARRAY hold byte and integer arrays, every other VT_ARRAY code
// an ArrayValue, and VT_RECORD a Record (both immutable once in a variant).
class Variant
{
public:
    Variant() = default; // VT_EMPTY

    static Variant null();
    static Variant fromI1(std::int8_t v) { return Variant(VT_I1, std::int64_t(v)); }
    static Variant fromI2(std::int16_t v) { return Variant(VT_I2, std::int64_t(v)); }
    static Variant fromI4(std::int32_t v) { return Variant(VT_I4, std::int64_t(v)); }
    static Variant fromI8(std::int64_t v) { return Variant(VT_I8, v); }
    static Variant fromUI1(std::uint8_t v) { return Variant(VT_UI1, std::int64_t(v)); }
    static Variant fromUI2(std::uint16_t v) { return Variant(VT_UI2, std::int64_t(v)); }
    static Variant fromUI4(std::uint32_t v) { return Variant(VT_UI4, std::int64_t(v)); }
    static Variant fromError(HRESULT hr) { return Variant(VT_ERROR, std::int64_t(hr)); }
    static Variant fromBool(bool v) { return Variant(VT_BOOL, std::int64_t(v ? VARIANT_TRUE : VARIANT_FALSE)); }
    static Variant fromR4(float v) { return Variant(VT_R4, double(v)); }
    static Variant fromR8(double v) { return Variant(VT_R8, v); }
    static Variant fromCy(std::int64_t v) { return Variant(VT_CY, v); }
    static Variant fromInt(std::int32_t v) { return Variant(VT_INT, std::int64_t(v)); }
    static Variant fromUInt(std::uint32_t v) { return Variant(VT_UINT, std::int64_t(v)); }
    static Variant fromUI8(std::uint64_t v) { return Variant(VT_UI8, v); }
    // VT_ARRAY | the array's element type; a byte or int32 array keeps the
    // forms above. `fromNullArray` is a VT_ARRAY code holding no array.
    static Variant fromArray(const ArrayValue &a);
    static Variant fromNullArray(VARTYPE elementType);
    static Variant fromRecord(const Record &r);
    static Variant fromDate(double oleDate) { return Variant(VT_DATE, oleDate); }
    static Variant fromBStr(const BStr &s) { return Variant(VT_BSTR, s); }
    static Variant fromString(const QString &s) { return Variant(VT_BSTR, BStr(s)); }
    static Variant fromBytes(const ByteSafeArray &a) { return Variant(VARTYPE(VT_UI1 | VT_ARRAY), a); }
    static Variant fromBytes(const QByteArray &a) { return fromBytes(ByteSafeArray::fromByteArray(a)); }
    static Variant fromInts(const IntSafeArray &a) { return Variant(VARTYPE(VT_I4 | VT_ARRAY), a); }
    static Variant fromUnknown(const ComPtr<IUnknown> &p) { return Variant(VT_UNKNOWN, p); }

    VARTYPE vt() const { return m_vt; }
    bool isEmpty() const { return m_vt == VT_EMPTY; }
    bool isNull() const { return m_vt == VT_NULL; }

    // Typed reads. Each succeeds (returns true and fills *out) only for the
    // type codes it names, so a caller can tell "not a byte array" apart:
    //  toInt32: VT_I1, VT_I2, VT_I4, VT_INT, VT_UI1, VT_UI2, VT_BOOL, VT_ERROR,
    //           and VT_UI4 / VT_I8 / VT_UI8 / VT_UINT when the value fits;
    //  toInt64: every integer code and VT_BOOL;
    //  toDouble: VT_R4, VT_R8, VT_DATE and every integer code;
    //  toBool: VT_BOOL, and integer codes (non-zero is true).
    bool toInt32(std::int32_t *out) const;
    bool toInt64(std::int64_t *out) const;
    bool toDouble(double *out) const;
    bool toBool(bool *out) const;
    bool toBStr(BStr *out) const;
    bool toBytes(ByteSafeArray *out) const;
    bool toBytes(QByteArray *out) const;
    bool toInts(IntSafeArray *out) const;
    bool toUnknown(ComPtr<IUnknown> *out) const;
    // Any VT_ARRAY code holding an array (byte and int32 arrays too); false
    // for a VT_ARRAY code without an array.
    bool toArray(ArrayValue *out) const;
    bool isNullArray() const;
    bool toRecord(Record *out) const;
    // The raw 64-bit storage of a fixed-size code (integers, VT_BOOL,
    // VT_ERROR, VT_CY, VT_UI8 as their bits; VT_R4, VT_R8, VT_DATE as a
    // double); false for any other code.
    bool rawInteger(std::int64_t *out) const;

    // Arrays and records compare by content.
    friend bool operator==(const Variant &a, const Variant &b);

private:
    using Storage = std::variant<std::monostate, std::int64_t, std::uint64_t, double, BStr, ByteSafeArray, IntSafeArray,
                                 ComPtr<IUnknown>, std::shared_ptr<const ArrayValue>, std::shared_ptr<const Record>>;
    template <typename V> Variant(VARTYPE vt, V value) : m_vt(vt), m_value(std::move(value)) {}

    VARTYPE m_vt = VT_EMPTY;
    Storage m_value;
};

// ---------------------------------------------------------------------------
// Error information

struct IErrorInfo : IUnknown
{
    static constexpr IID iid = Guid::literal("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT GetGUID(GUID *guid) = 0;
    virtual HRESULT GetSource(BStr *source) = 0;
    virtual HRESULT GetDescription(BStr *description) = 0;
};

struct ICreateErrorInfo : IUnknown
{
    static constexpr IID iid = Guid::literal("{22F03340-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT SetGUID(const GUID &guid) = 0;
    virtual HRESULT SetSource(const BStr &source) = 0;
    virtual HRESULT SetDescription(const BStr &description) = 0;
};

// Creates an empty error-information object (it answers IErrorInfo too).
HRESULT CreateErrorInfo(ICreateErrorInfo **out);
// Sets (or with null clears) the calling thread's error information.
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo *info);
// Hands the calling thread's error information to the caller and clears
// it: S_OK with the object, or S_FALSE and null when there is none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo **out);

namespace hs::com {

// Sets the calling thread's error information to a new object with the
// description, source and interface id given, and returns `hr` so an
// implementation can write `return setError(E_FAIL, text);`.
HRESULT setError(HRESULT hr, const QString &description, const QString &source = QString(), const IID &iid = IID());

} // namespace hs::com

// A failed HRESULT with its error information, thrown by throwIfFailed and
// by code that reports COM failures as exceptions.
class ComError : public std::exception
{
public:
    // Takes the error information given (may be null).
    explicit ComError(HRESULT hr, ComPtr<IErrorInfo> info = ComPtr<IErrorInfo>());
    // Creates error information carrying `description`.
    ComError(HRESULT hr, const QString &description);

    HRESULT error() const { return m_hr; }
    ComPtr<IErrorInfo> errorInfo() const { return m_info; }
    // The description and source of the error information ("" without one).
    QString description() const;
    QString source() const;
    const char *what() const noexcept override;

private:
    HRESULT m_hr;
    ComPtr<IErrorInfo> m_info;
    std::string m_what;
};

namespace hs::com {

// Throws a ComError when `hr` failed, carrying the calling thread's error
// information when there is some (it is taken from the thread).
void throwIfFailed(HRESULT hr);

// Throws a ComError with `hr`: with the thread's error information when
// GetErrorInfo has one, else with a new one that carries `description`.
[[noreturn]] void throwComError(HRESULT hr, const QString &description);

} // namespace hs::com

// ---------------------------------------------------------------------------
// Class objects and the class registry

struct IClassFactory : IUnknown
{
    static constexpr IID iid = Guid::literal("{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

// Objects that must be put into the running state before use answer this;
// OleRun calls Run on it.
struct IRunnableObject : IUnknown
{
    static constexpr IID iid = Guid::literal("{00000126-0000-0000-C000-000000000046}");
    virtual HRESULT Run() = 0;
};

enum : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

namespace hs::com {

// Makes one object of a class: `outer` is the aggregating object (factories
// that do not aggregate answer CLASS_E_NOAGGREGATION when it is not null).
using ClassFactoryFn = std::function<HRESULT(IUnknown *outer, const IID &iid, void **ppv)>;

// Registers a class in this process (replacing an earlier registration).
void registerClass(const CLSID &clsid, ClassFactoryFn factory);
void unregisterClass(const CLSID &clsid);

// A factory for a class T (a ComObject) made with its default constructor.
template <typename T> ClassFactoryFn factoryOf()
{
    return [](IUnknown *outer, const IID &iid, void **ppv) -> HRESULT {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        T *obj = new T();
        obj->AddRef();
        const HRESULT hr = obj->QueryInterface(iid, ppv);
        obj->Release();
        return hr;
    };
}

// The in-process server library registered for a class id: the default
// value of HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32. Empty when none.
QString inprocServerPath(const CLSID &clsid);

// Replaces the lookup behind inprocServerPath (an empty function restores
// the registry lookup). For tests and for hosts that keep their own table.
void setInprocServerLookup(std::function<QString(const CLSID &)> lookup);

// The name of the function an in-process server library exports to hand out
// class objects: HRESULT DllGetClassObject(const CLSID&, const IID&, void**).
inline constexpr const char *kGetClassObjectSymbol = "DllGetClassObject";
using DllGetClassObjectFn = HRESULT (*)(const CLSID &clsid, const IID &iid, void **ppv);

} // namespace hs::com

// The class object of a class id: a class registered in the process, else
// the one exported by the class's registered in-process server library
// (loaded on first use and kept loaded). REGDB_E_CLASSNOTREG when neither.
HRESULT CoGetClassObject(const CLSID &clsid, DWORD context, const IID &iid, void **ppv);

// Creates an object of the class and asks it for `iid`.
HRESULT CoCreateInstance(const CLSID &clsid, IUnknown *outer, DWORD context, const IID &iid, void **ppv);
HRESULT CoCreateInstance(const CLSID &clsid, const IID &iid, void **ppv);

// Puts an object into its running state: calls IRunnableObject::Run when
// the object answers it, else nothing to do.
HRESULT OleRun(IUnknown *object);

// The task allocator: memory that may be freed by another library.
void *CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void *p);
