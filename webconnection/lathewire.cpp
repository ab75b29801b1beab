// Lathewire.so: the in-process server of the web service connection class.
// It exports the class-object function and the self-registration pair,
// which write (and remove) the class, its ProgIDs and its AppID under the
// user's classes root.
#include "webconnection/connection.h"

#include "shared/infra/settings.h"

#include <dlfcn.h>

// C linkage keeps the function names unmangled and default visibility exports them, so a loader
// can look them up by plain name.
#define LATHEWIRE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const QString kClassName = QStringLiteral("VelmoraLathewire Class");
const QString kProgId = QStringLiteral("Lathewire.VelmoraLathewire.1");
// The CurVer key under this name holds kProgId, so a new version number changes kProgId while this
// name stays.
const QString kIndependentProgId = QStringLiteral("Lathewire.VelmoraLathewire");
const QString kAppId = QStringLiteral("{CFE72867-6289-4C5A-8FFF-D69261EBF08F}");
const QString kTypeLib = QStringLiteral("{5C0BD5AC-DA96-4C9B-805A-72F623AEFC75}");

QString modulePath()
{
    Dl_info info {};
    // The address of this function lies in the library itself, so dladdr names this module and not
    // the host program.
    if (dladdr(reinterpret_cast<void *>(&modulePath), &info) && info.dli_fname)
        return QString::fromLocal8Bit(info.dli_fname);
    return QString();
}

// Creates the key and sets its values ((name, text) pairs; "" is the
// default value).
bool writeKey(const QString &path, const QList<QPair<QString, QString>> &values)
{
    // An empty value list still creates the key, as for Programmable. The first failing value ends
    // the work and leaves earlier ones in place.
    Registry reg;
    if (!reg.mbOpen(HKEY_CLASSES_ROOT, path, KEY_ALL_ACCESS, true))
        return false;
    for (const auto &[name, text] : values) {
        if (!reg.mbSetString(name, text))
            return false;
    }
    return true;
}

} // namespace

LATHEWIRE_EXPORT HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The out pointer is already null here, so a caller asking for another class gets no stale
    // pointer with the error.
    if (clsid != CLSID_VelmoraLathewire)
        return CLASS_E_CLASSNOTAVAILABLE;
    return hs::lathewire::createConnectionClassObject(iid, ppv);
}

LATHEWIRE_EXPORT HRESULT DllRegisterServer()
{
    const QString path = modulePath();
    // Checked before the first write, because InprocServer32 needs the path to name the library.
    if (path.isEmpty())
        return E_UNEXPECTED;
    const QString clsidKey = QStringLiteral("CLSID\\") + CLSID_VelmoraLathewire.toString();
    const QString clsid = CLSID_VelmoraLathewire.toString();
    // The chain stops at the first key that fails; keys already written stay. The class key and
    // the two ProgIDs refer to each other, so a lookup works from either side.
    const bool ok = writeKey(QStringLiteral("AppID\\") + kAppId, {{QString(), QStringLiteral("Lathewire")}})
        && writeKey(QStringLiteral("AppID\\Lathewire.DLL"), {{QStringLiteral("AppID"), kAppId}})
        && writeKey(clsidKey, {{QString(), kClassName}, {QStringLiteral("AppID"), kAppId}})
        && writeKey(clsidKey + QStringLiteral("\\ProgID"), {{QString(), kProgId}})
        && writeKey(clsidKey + QStringLiteral("\\VersionIndependentProgID"), {{QString(), kIndependentProgId}})
        && writeKey(clsidKey + QStringLiteral("\\Programmable"), {})
        && writeKey(clsidKey + QStringLiteral("\\InprocServer32"),
                    {{QString(), path}, {QStringLiteral("ThreadingModel"), QStringLiteral("Both")}})
        && writeKey(clsidKey + QStringLiteral("\\TypeLib"), {{QString(), kTypeLib}})
        && writeKey(kProgId, {{QString(), kClassName}})
        && writeKey(kProgId + QStringLiteral("\\CLSID"), {{QString(), clsid}})
        && writeKey(kIndependentProgId, {{QString(), kClassName}})
        && writeKey(kIndependentProgId + QStringLiteral("\\CLSID"), {{QString(), clsid}})
        && writeKey(kIndependentProgId + QStringLiteral("\\CurVer"), {{QString(), kProgId}});
    return ok ? S_OK : E_FAIL;
}

LATHEWIRE_EXPORT HRESULT DllUnregisterServer()
{
    // A tree goes with its subkeys, so the CLSID entry takes InprocServer32 and ProgID along. S_OK
    // is returned even when a key was already gone.
    for (const QString &key : QStringList {QStringLiteral("CLSID\\") + CLSID_VelmoraLathewire.toString(), kProgId,
                                           kIndependentProgId, QStringLiteral("AppID\\Lathewire.DLL")})
        RegDeleteTree(HKEY_CLASSES_ROOT, key);
    return S_OK;
}
