// A tiny library for the loader and class-registry tests: one plain exported
// function and one class served through the class-object export.
#include "platform/tests/sample/sample_iface.h"

#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

SAMPLE_EXPORT int hsSampleAnswer(int x) { return x * 2 + 1; }

namespace {

class Sample final : public ComObject<ISample>
{
public:
    HRESULT Twice(std::int32_t value, std::int32_t *result) override
    {
        if (!result)
            return E_POINTER;
        *result = value * 2;
        return S_OK;
    }
};

class SampleFactory final : public ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **ppv) override
    {
        return hs::com::factoryOf<Sample>()(outer, iid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

SAMPLE_EXPORT HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_SampleServer)
        return CLASS_E_CLASSNOTAVAILABLE;
    return makeComObject<IClassFactory, SampleFactory>()->QueryInterface(iid, ppv);
}
