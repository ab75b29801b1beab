// The vault client library's export: the class object of the vault client.
#include "outside/vaultclient/vaultobject.h"

#include "platform/com.h"

// Gives the entry point an unmangled name and keeps it visible, so that it can be looked up by
// name in the loaded library.
#define VONK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Holds no state, so every DllGetClassObject call that gets past its checks can make a factory of
// its own.
class VaultObjectFactory final : public ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // *ppv is already null here, so a refused aggregation leaves no stale pointer.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return vonk::createVaultObject(iid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

VONK_EXPORT HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != vonk::CLSID_VonkVault)
        return CLASS_E_CLASSNOTAVAILABLE;
    return makeComObject<IClassFactory, VaultObjectFactory>()->QueryInterface(iid, ppv);
}
