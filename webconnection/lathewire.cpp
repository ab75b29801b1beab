// Lathewire.so: the in-process server of the web service connection class.
// It exports only the class-object function.
#include "webconnection/connection.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid,
                                                                           void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_VelmoraLathewire)
        return CLASS_E_CLASSNOTAVAILABLE;
    return hs::lathewire::createConnectionClassObject(iid, ppv);
}
