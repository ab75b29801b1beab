#pragma once
// The program's login to an archive server over the client object: the
// login state first, then the login, then the state again to see that the
// login took. The login dialog's object (ASLogin) logs in with it, and so
// does every caller that must log in as the program does.

#include "platform/hresult.h"

#include <QString>

#include <cstdint>

struct IFVServer;

namespace hs {

// Logs in on `connection` (not null) as `user` with `password` and `domain`
// (all empty: the silent attempt as the operating-system account). S_OK
// logged in; the login state itself as the code when the server says that
// no login is needed or possible (a state other than 1);
// E_VONK_PERMISSION_DENIED when the server still asks for a login after it
// accepted this one; else the failure of the call that failed.
HRESULT ghLoginToArchiveServer(IFVServer *connection, std::int32_t clientType, const QString &user,
                               const QString &password, const QString &domain);

} // namespace hs
