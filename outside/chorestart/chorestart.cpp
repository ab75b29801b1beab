#include "outside/chorestart/chorestart.h"

#include "outside/querion/sptasks.h"
#include "outside/vaultclient/vonkvault.h"

#include "platform/hresult_codes.h"

HRESULT ghLaunchTask(TaskInstanceEx &launch, std::int32_t value, QWidget *, IVonkVault *vault, SpMgr *mgr)
{
    if (!vault || !mgr)
        return E_POINTER;
    if (launch.mlTaskID <= 0)
        return E_VONK_INVALID_ID;
    ComPtr<IVonkTaskLaunch> launcher;
    const HRESULT hr = vault->QueryInterface(IVonkTaskLaunch::iid, launcher.putVoid());
    if (FAILED(hr) || !launcher)
        return E_NOINTERFACE;
    return launcher->LaunchTask(&launch, value);
}
