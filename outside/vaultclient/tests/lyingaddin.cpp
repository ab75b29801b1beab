// A broken add-in: its manifest claims 64 class ids while it holds one, and
// its factory makes only that one.

#include "outside/vaultclient/addinkit.h"

namespace {

constexpr GUID kClassId = GUID::literal("{6A0C2E55-1B7D-4F38-8E19-3C5D7E9F1A22}");
const char16_t kName[] = u"Lying Add-in";
const GUID kClassIds[] = {kClassId};
const VonkAddInManifest kManifest = {sizeof(VonkAddInManifest), kName, 1, 64, kClassIds, 0};

class LyingAddIn : public ComObject<IVonkAddIn5>
{
public:
    HRESULT GetInfo(AddInInfo *info, IUnknown *, IVonkCmdMgr5 *) override { return info ? S_OK : E_POINTER; }
    HRESULT RunCommand(AddInCmdRecord *, ArrayValue *) override { return S_OK; }
};

} // namespace

VONK_ADDIN_EXPORT const VonkAddInManifest *VonkGetAddInManifest() { return &kManifest; }

VONK_ADDIN_EXPORT HRESULT VonkCreateAddIn(const GUID &clsid, const IID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != kClassId)
        return CLASS_E_CLASSNOTAVAILABLE;
    ComPtr<IVonkAddIn5> addIn = makeComObject<IVonkAddIn5, LyingAddIn>();
    return addIn->QueryInterface(iid, out);
}
