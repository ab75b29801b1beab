/*
 * Provides checked reads from Variant, error objects kept per thread, and creation of objects by
 * class id. A failing call leaves its details in a thread-local slot through setError;
 * throwIfFailed or throwComError, called on the same thread, moves them into a ComError.
 * CoCreateInstance gets a factory from CoGetClassObject, which tries the functions registered in
 * this process first and then a library whose path comes from inprocServerPath. One mutex guards
 * the class tables and is released before factories, path lookups or a library's entry function
 * are called.
 */
#include "platform/com.h"

#include "platform/dynlib.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <QHash>

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

// ---------------------------------------------------------------------------
// Arrays and variants

ByteSafeArray ByteSafeArray::fromByteArray(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    return ByteSafeArray(std::vector<std::uint8_t>(p, p + bytes.size()));
}

QByteArray ByteSafeArray::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char *>(data().data()), qsizetype(size()));
}

// Sets only the type code; the typed reads below all refuse a VT_NULL value.
Variant Variant::null()
{
    Variant v;
    v.m_vt = VT_NULL;
    return v;
}

namespace {

bool isIntegerCode(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

// On false, *out is left untouched. The type code must match what m_value holds, since std::get
// throws on a mismatch.
bool Variant::toInt64(std::int64_t *out) const
{
    if (!out)
        return false;
    if (m_vt == VT_BOOL || (isIntegerCode(m_vt) && m_vt != VT_UI8)) {
        *out = std::get<std::int64_t>(m_value);
        return true;
    }
    if (m_vt == VT_UI8) {
        const std::uint64_t u = std::get<std::uint64_t>(m_value);
        // 9223372036854775807 still fits; one more would wrap to a negative number, so it is
        // refused.
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return false;
        *out = std::int64_t(u);
        return true;
    }
    return false;
}

bool Variant::toInt32(std::int32_t *out) const
{
    std::int64_t v = 0;
    if (!out || !toInt64(&v))
        return false;
    // Out-of-range values are refused, not cut: 2147483647 passes, 2147483648 does not.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    *out = std::int32_t(v);
    return true;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. Booleans and
// strings are refused.
bool Variant::toDouble(double *out) const
{
    if (!out)
        return false;
    if (m_vt == VT_R4 || m_vt == VT_R8 || m_vt == VT_DATE) {
        *out = std::get<double>(m_value);
        return true;
    }
    if (m_vt == VT_UI8) {
        *out = double(std::get<std::uint64_t>(m_value));
        return true;
    }
    if (isIntegerCode(m_vt)) {
        *out = double(std::get<std::int64_t>(m_value));
        return true;
    }
    return false;
}

// Any non-zero integer is true, so -1 and 5 both are. Floating-point values are refused.
bool Variant::toBool(bool *out) const
{
    if (!out)
        return false;
    if (m_vt == VT_BOOL || isIntegerCode(m_vt)) {
        *out = m_vt == VT_UI8 ? std::get<std::uint64_t>(m_value) != 0 : std::get<std::int64_t>(m_value) != 0;
        return true;
    }
    return false;
}

bool Variant::toBStr(BStr *out) const
{
    if (!out || m_vt != VT_BSTR)
        return false;
    *out = std::get<BStr>(m_value);
    return true;
}

bool Variant::toBytes(ByteSafeArray *out) const
{
    // The code must be exactly a byte array; an array of another element type is not converted.
    if (!out || m_vt != VARTYPE(VT_UI1 | VT_ARRAY))
        return false;
    *out = std::get<ByteSafeArray>(m_value);
    return true;
}

bool Variant::toBytes(QByteArray *out) const
{
    ByteSafeArray a;
    if (!out || !toBytes(&a))
        return false;
    *out = a.toByteArray();
    return true;
}

bool Variant::toInts(IntSafeArray *out) const
{
    if (!out || m_vt != VARTYPE(VT_I4 | VT_ARRAY))
        return false;
    *out = std::get<IntSafeArray>(m_value);
    return true;
}

bool Variant::toUnknown(ComPtr<IUnknown> *out) const
{
    if (!out || m_vt != VT_UNKNOWN)
        return false;
    *out = std::get<ComPtr<IUnknown>>(m_value);
    return true;
}

// ---------------------------------------------------------------------------
// Error information

namespace {

// One object carries both the writing and the reading interface over the same fields, which lets
// newErrorInfo fill it through one and hand it out through the other.
class ErrorInfo final : public ComObject<IErrorInfo, ICreateErrorInfo>
{
public:
    HRESULT GetGUID(GUID *guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BStr *source) override
    {
        if (!source)
            return E_POINTER;
        *source = m_source;
        return S_OK;
    }
    HRESULT GetDescription(BStr *description) override
    {
        if (!description)
            return E_POINTER;
        *description = m_description;
        return S_OK;
    }
    HRESULT SetGUID(const GUID &guid) override
    {
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(const BStr &source) override
    {
        m_source = source;
        return S_OK;
    }
    HRESULT SetDescription(const BStr &description) override
    {
        m_description = description;
        return S_OK;
    }

private:
    GUID m_guid;
    BStr m_source;
    BStr m_description;
};

// Each thread has its own slot; it holds one reference.
thread_local ComPtr<IErrorInfo> t_errorInfo;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo **out)
{
    if (!out)
        return E_POINTER;
    *out = makeComObject<ICreateErrorInfo, ErrorInfo>().detach();
    return S_OK;
}

HRESULT SetErrorInfo(DWORD, IErrorInfo *info)
{
    // Replaces what this thread had stored; a null info empties the slot.
    t_errorInfo = ComPtr<IErrorInfo>(info);
    return S_OK;
}

// Takes the error out of the slot: a second call answers S_FALSE with a null pointer until a new
// error is set.
HRESULT GetErrorInfo(DWORD, IErrorInfo **out)
{
    if (!out)
        return E_POINTER;
    *out = t_errorInfo.detach();
    return *out ? S_OK : S_FALSE;
}

namespace {

ComPtr<IErrorInfo> newErrorInfo(const QString &description, const QString &source, const IID &iid)
{
    ComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(create.put());
    create->SetDescription(description);
    // Only a null source is left unset; an empty but non-null one is stored.
    if (!source.isNull())
        create->SetSource(source);
    create->SetGUID(iid);
    return create.as<IErrorInfo>();
}

QString descriptionOf(const ComPtr<IErrorInfo> &info)
{
    BStr text;
    if (info)
        info->GetDescription(&text);
    return text.toString();
}

} // namespace

// Hands hr back unchanged, so a method can record the details and return the code in one
// statement.
HRESULT hs::com::setError(HRESULT hr, const QString &description, const QString &source, const IID &iid)
{
    t_errorInfo = newErrorInfo(description, source, iid);
    return hr;
}

ComError::ComError(HRESULT hr, ComPtr<IErrorInfo> info) : m_hr(hr), m_info(std::move(info))
{
    // The text is built here because what() is noexcept and returns a pointer into this object.
    // E_FAIL with "Disk full" gives "0x80004005: Disk full"; the prefix is added after toUpper, so
    // its x stays small.
    m_what = "0x" + QStringLiteral("%1").arg(quint32(hr), 8, 16, QLatin1Char('0')).toUpper().toStdString();
    const QString text = descriptionOf(m_info);
    if (!text.isEmpty())
        m_what += ": " + text.toStdString();
}

ComError::ComError(HRESULT hr, const QString &description) : ComError(hr, newErrorInfo(description, QString(), IID()))
{}

QString ComError::description() const { return descriptionOf(m_info); }

QString ComError::source() const
{
    BStr text;
    if (m_info)
        m_info->GetSource(&text);
    return text.toString();
}

const char *ComError::what() const noexcept { return m_what.c_str(); }

void hs::com::throwIfFailed(HRESULT hr)
{
    // Any success code returns here, S_FALSE included, and leaves the thread's stored error in
    // place.
    if (SUCCEEDED(hr))
        return;
    ComPtr<IErrorInfo> info;
    // Reading the slot also empties it, so this error cannot describe a later failure. With
    // nothing stored, info stays null and the description is empty.
    GetErrorInfo(0, info.put());
    throw ComError(hr, std::move(info));
}

// Throws in every case. The thread's stored error takes precedence; description serves only when
// there is none.
void hs::com::throwComError(HRESULT hr, const QString &description)
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info)
        throw ComError(hr, std::move(info));
    throw ComError(hr, description);
}

// ---------------------------------------------------------------------------
// Class registry

namespace {

struct ClassRegistry
{
    // Guards the three members below. It is not recursive, so no outside callback may run while it
    // is held.
    std::mutex mutex;
    QHash<CLSID, hs::com::ClassFactoryFn> classes;
    // In-process server libraries, loaded once and kept until the process
    // ends (objects they made may outlive any caller's knowledge of them).
    QHash<QString, std::shared_ptr<hs::DynLib>> libraries;
    // When set, replaces the registry search for a library path.
    std::function<QString(const CLSID &)> lookup;
};

ClassRegistry &classRegistry()
{
    static ClassRegistry *r = new ClassRegistry; // never destroyed: libraries stay loaded
    return *r;
}

// Wraps a factory function as a class object.
class FunctionClassFactory final : public ComObject<IClassFactory>
{
public:
    explicit FunctionClassFactory(hs::com::ClassFactoryFn fn) : m_fn(std::move(fn)) {}
    HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return m_fn(outer, iid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    hs::com::ClassFactoryFn m_fn;
};

// The default value of HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32: a
// string (REG_SZ or REG_EXPAND_SZ, UTF-16LE up to the first terminator).
QString registryInprocServerPath(const CLSID &clsid)
{
    HKEY key = nullptr;
    const QString path = QLatin1String("CLSID\\") + clsid.toString() + QLatin1String("\\InprocServer32");
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return QString();
    DWORD type = REG_NONE;
    QByteArray data;
    const LONG rc = RegQueryValueEx(key, QString(), &type, &data);
    // Closed before the result is checked, so the early return below does not leak the key.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return QString();
    return hs::fromUtf16Le(data, true);
}

} // namespace

void hs::com::registerClass(const CLSID &clsid, ClassFactoryFn factory)
{
    ClassRegistry &r = classRegistry();
    std::lock_guard lock(r.mutex);
    // A second registration of the same class id replaces the first.
    r.classes.insert(clsid, std::move(factory));
}

void hs::com::unregisterClass(const CLSID &clsid)
{
    ClassRegistry &r = classRegistry();
    std::lock_guard lock(r.mutex);
    // Class objects already handed out keep working, as each holds its own copy of the factory
    // function.
    r.classes.remove(clsid);
}

QString hs::com::inprocServerPath(const CLSID &clsid)
{
    std::function<QString(const CLSID &)> lookup;
    {
        ClassRegistry &r = classRegistry();
        std::lock_guard lock(r.mutex);
        // Copied under the lock and called after it, so the lookup may itself use the class
        // functions. An empty answer from it is final; the registry is not tried as well.
        lookup = r.lookup;
    }
    return lookup ? lookup(clsid) : registryInprocServerPath(clsid);
}

void hs::com::setInprocServerLookup(std::function<QString(const CLSID &)> lookup)
{
    ClassRegistry &r = classRegistry();
    std::lock_guard lock(r.mutex);
    // An empty function brings the registry search back.
    r.lookup = std::move(lookup);
}

HRESULT CoGetClassObject(const CLSID &clsid, DWORD context, const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // One of these flags is enough, and all lead to the same search; the context has no further
    // effect.
    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)))
        return REGDB_E_CLASSNOTREG;

    ClassRegistry &r = classRegistry();
    hs::com::ClassFactoryFn fn;
    {
        std::lock_guard lock(r.mutex);
        fn = r.classes.value(clsid);
    }
    // A class registered in the process wins over a library for the same id.
    if (fn) {
        auto factory = makeComObject<IClassFactory, FunctionClassFactory>(std::move(fn));
        // QueryInterface adds the caller's reference, which keeps the factory alive when the local
        // pointer goes.
        return factory->QueryInterface(iid, ppv);
    }

    const QString path = hs::com::inprocServerPath(clsid);
    if (path.isEmpty())
        return REGDB_E_CLASSNOTREG;

    hs::com::DllGetClassObjectFn getClassObject = nullptr;
    {
        // Held across the load so that two threads cannot load the same path twice. Code that runs
        // during loading must therefore not call functions that take this mutex.
        std::lock_guard lock(r.mutex);
        std::shared_ptr<hs::DynLib> lib = r.libraries.value(path);
        if (!lib) {
            lib = std::make_shared<hs::DynLib>();
            // A failed load is not remembered, so a later call tries again.
            if (!lib->load(path))
                return CO_E_DLLNOTFOUND;
            r.libraries.insert(path, lib);
        }
        getClassObject = lib->resolveAs<hs::com::DllGetClassObjectFn>(hs::com::kGetClassObjectSymbol);
    }
    if (!getClassObject)
        return CO_E_ERRORINDLL;
    // Called without the lock, because the library may create further classes from inside it.
    return getClassObject(clsid, iid, ppv);
}

HRESULT CoCreateInstance(const CLSID &clsid, IUnknown *outer, DWORD context, const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid, context, IClassFactory::iid, factory.putVoid());
    if (FAILED(hr))
        return hr;
    // Covers a class object that reports success but hands back no pointer.
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory->CreateInstance(outer, iid, ppv);
}

HRESULT CoCreateInstance(const CLSID &clsid, const IID &iid, void **ppv)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, ppv);
}

HRESULT OleRun(IUnknown *object)
{
    if (!object)
        return E_INVALIDARG;
    ComPtr<IRunnableObject> runnable;
    // An object without IRunnableObject has nothing to start, which counts as success.
    if (FAILED(object->QueryInterface(IRunnableObject::iid, runnable.putVoid())) || !runnable)
        return S_OK;
    return runnable->Run();
}

// malloc(0) may return null, which a caller would take for lack of memory, so at least one byte is
// requested. Blocks go back through CoTaskMemFree.
void *CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(void *p) { std::free(p); }
