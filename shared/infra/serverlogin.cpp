/*
 * Brackets one login with two reads of the server's login state, so that an accepted Login call
 * does not count as success by itself.
 */
#include "shared/infra/serverlogin.h"

#include "outside/vaultkeeper/vkinterfaces.h"

#include "platform/hresult_codes.h"

namespace hs {

HRESULT ghLoginToArchiveServer(IFVServer *connection, std::int32_t clientType, const QString &user,
                               const QString &password, const QString &domain)
{
    std::int32_t state = 0;
    HRESULT hr = connection->GetLoginState(clientType, &state);
    if (FAILED(hr))
        return hr;
    // The raw state becomes the result: state 0 returns as S_OK without a Login call.
    if (state != 1)
        return HRESULT(state);
    hr = connection->Login(BStr(user), BStr(password), BStr(domain));
    if (FAILED(hr))
        return hr;
    hr = connection->GetLoginState(clientType, &state);
    if (FAILED(hr))
        return hr;
    return state == 1 ? E_VONK_PERMISSION_DENIED : S_OK;
}

} // namespace hs
